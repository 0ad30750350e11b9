#pragma once

// The junction tests' interface: read once per process through the Qt
// layer's factory, with its generated form loaded and bound (the junction
// swaps widgets of that form). Never destroyed: the factory keys what is
// applied by message address.

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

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

// Waits (10 s at the most) until the handler's dispatcher has delivered
// every event queued so far: a junction's run and stop raise refreshes that
// its binders pass on to the GUI thread. The handler outlives the tests, so
// a delivery still running when the program ends would meet Qt's objects
// while the exit destroys them. Two fences: once the second leaves the
// queue, the first and everything before it has been delivered.
inline void settle()
{
    Drevik& handler = *joints().handler;
    handler.queueFence();
    const std::uint64_t last = handler.queueFence();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!handler.fenceLeftQueue(last) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(handler.fenceLeftQueue(last)) << "the dispatcher did not deliver within 10 s";
}

}  // namespace junctiontest
