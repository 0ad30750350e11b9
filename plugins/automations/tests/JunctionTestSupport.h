#pragma once

// The junction tests' interface: read once per process through the Qt
// layer's factory, with its generated form loaded and bound (the junction
// swaps widgets of that form). Never destroyed: the factory keys what is
// applied by message address.

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AutomationTestSupport.h"
#include "ICDMessage.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDObjectHandler.h"

namespace junctiontest {

struct Joints {
    Joints()
    {
        autotest::app();
        handler = std::make_unique<QDrevik>("");
        if (!handler->parseXMLConfig(testDataFile("junctions.xml"), &factory))
            ADD_FAILURE() << handler->getparseXMLError();
        window = std::make_unique<QWidget>();
        binder = std::make_unique<QICDObjectHandler>(handler.get(), nullptr);
        binder->uiFile = folder.filePath("junctions.ui");
        if (!binder->setupUi(window.get()) || !binder->connectUi())
            ADD_FAILURE() << "the form was not loaded";
    }
    ICDMessage* message(const char* name) { return handler->findMessage(name); }
    ICDGenericMessageField* field(const char* m, const char* f) { return message(m)->findMessageField(f); }
    // The one widget of the window with that object name inside the
    // message's frame; null when there is none or several.
    QWidget* widget(const char* m, const QString& objectName)
    {
        QList<QWidget*> found;
        for (QWidget* w : window->findChildren<QWidget*>(objectName))
            for (QWidget* up = w; up != nullptr; up = up->parentWidget())
                if (up->objectName() == QString::fromStdString(message(m)->getUiIdentifierName()) + "___MESSAGETAG___") {
                    found << w;
                    break;
                }
        return found.size() == 1 ? found.front() : nullptr;
    }

    QTemporaryDir folder;
    QICDAbstractFactory factory;
    std::unique_ptr<QDrevik> handler;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QICDObjectHandler> binder;
};

inline Joints& joints()
{
    static Joints* instance = new Joints();
    return *instance;
}

}  // namespace junctiontest
