#pragma once

// Shared by the decorator tests: an interface read through the Qt layer's
// factory, with its generated form written into a temporary folder, loaded
// and bound as the main window does it, and a fence to know when the
// handler's dispatcher has delivered what was queued before.

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AutomationTestSupport.h"
#include "AutomationsDocument.h"
#include "ICDEvents.h"
#include "ICDItemRelease.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"
#include "QICDObjectMessageField.h"
#include "WaitFor.h"
#include "support/Fence.h"
#include "xmlparser.h"

namespace autotest {

// One interface with its bound form; made per test, so every test starts
// from the form as generated.
class BoundForm {
public:
    explicit BoundForm(const std::string& description = "decorators.xml")
    {
        app();
        _previous_box = QICDMessageBox::setWarningFunction([this](QWidget*, const QString&, const QString&) {
            ++boxes;
        });
        handler = std::make_unique<QDrevik>("");
        // A name of the tests' data folder, or a path of a test's own.
        const std::string path = description[0] == '/' ? description : testDataFile(description);
        ok = tmp.isValid() && handler->parseXMLConfig(path, &factory);
        if (!ok)
            return;
        handler->registerUiObject(&fence);
        window = std::make_unique<QWidget>();
        binder = std::make_unique<QICDObjectHandler>(handler.get(), nullptr);
        binder->uiFile = tmp.filePath("decorators.ui");
        ok = binder->setupUi(window.get()) && binder->connectUi();
        window->resize(800, 600);
        window->show();
    }
    ~BoundForm()
    {
        binder.reset();
        window.reset();
        handler->unregisterUiObject(&fence);
        icd_delete_handler_and_items(std::move(handler));
        QICDMessageBox::setWarningFunction(_previous_box);
    }

    ICDMessage* message(const char* name) { return handler->findMessage(name); }
    ICDGenericMessageField* field(const char* m, const char* f) { return message(m)->findMessageField(f); }

    // Returns once every event queued before has been delivered.
    bool delivered()
    {
        const int before = fence.passed;
        handler->sendICDEvent(Fence::kEvent);
        return waitFor([&] { return fence.passed > before; }, 20000);
    }

    // The form's binders of a field and the widgets they bind.
    QList<QICDObjectMessageField*> binders(ICDGenericMessageField* f)
    {
        QList<QICDObjectMessageField*> list;
        for (std::size_t i = 0; i < f->getUiObjectCount(); ++i)
            if (auto* b = dynamic_cast<QICDObjectMessageField*>(f->getUiObject(i)))
                list << b;
        return list;
    }
    QList<QWidget*> formWidgets(ICDGenericMessageField* f)
    {
        QList<QWidget*> widgets;
        for (QICDObjectMessageField* b : binders(f))
            widgets += b->getUiList();
        return widgets;
    }

    // A reception of the message with these bytes, as a driver delivers it.
    bool receive(ICDMessage* m, QByteArray bytes)
    {
        return handler->OnMessageReceive(m->getId(), reinterpret_cast<unsigned char*>(bytes.data()),
                                         static_cast<unsigned short>(bytes.size()));
    }

    QTemporaryDir tmp;
    QICDAbstractFactory factory;
    std::unique_ptr<QDrevik> handler;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QICDObjectHandler> binder;
    Fence fence;
    bool ok = false;
    int boxes = 0;

private:
    QICDMessageBox::WarningFunction _previous_box;
};

// Reads a decorator's attributes from the automations file's record of
// them, as the file's reading does: `values` are its Attribute elements.
inline bool unpackRecord(QAutomationObject* automation, const std::string& values)
{
    ICDUtils::XMLParser parser;
    if (!parser.fromstring("<ICDObjects><ICDObject><Attributes>" + values + "</Attributes></ICDObject></ICDObjects>"))
        return false;
    return automation->unpack(AutomationsDocument::firstRecord(AutomationsDocument::rootOf(parser._doc)));
}

}  // namespace autotest
