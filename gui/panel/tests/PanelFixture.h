#pragma once

// One interface assembled as the main program assembles it for the control
// panel: a description read through the Qt layer's factory, the recording
// fake driver behind a bus object, the bus UI object, the generated form
// loaded and bound, a stand-in interface item, and the panel over them. A
// recording UI object, registered before the panel, sees every event the
// dispatcher delivers. Every box and dialog is answered by the test, and any
// Qt warning about threads fails it.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Drevik.h"
#include "FakeGenericDriver.h"
#include "GenericBusObject.h"
#include "GenericInterfaceItem.h"
#include "GuiInterfaceItem.h"
#include "ICDEvents.h"
#include "ICDMessage.h"
#include "ICDUiBusObject.h"
#include "PanelTestSupport.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDObjectHandler.h"
#include "ScriptedDialogs.h"
#include "WaitFor.h"

namespace paneltest {

// Records every event delivered to the handler's UI objects.
class Recorder : public ICDUiObject {
public:
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (!ICDUiObject::consumeICDEvent(event, seq))
            return false;
        std::lock_guard<std::mutex> lock(_lock);
        _events.push_back(event);
        _changed.notify_all();
        return true;
    }
    std::size_t count(unsigned int event)
    {
        std::lock_guard<std::mutex> lock(_lock);
        return static_cast<std::size_t>(std::count(_events.begin(), _events.end(), event));
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(_lock);
        _events.clear();
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<unsigned int> _events;
};

// The interface item as far as the panel uses it: bus start, stop and log
// with the events the real item raises, and a commit whose result the test
// chooses.
class StandInItem : public GenericInterfaceItem {
public:
    StandInItem() : GenericInterfaceItem("Interface_0") {}
    bool start() override
    {
        if (!bus || !bus->start())
            return false;
        handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        return true;
    }
    bool stop() override
    {
        if (bus)
            bus->stop();
        handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
        return bus != nullptr;
    }
    bool isStarted() override { return bus && bus->isStarted(); }
    bool hasPendingChanges() override { return false; }
    int buslogStart(int level, std::string folder) override
    {
        logStarts.emplace_back(level, folder);
        const int result = bus ? bus->logStart(level, folder) : -1;
        if (result == 0)
            handler->sendICDEvent(ICD_EVENT_ONBUSLOGSTARTED);
        return result;
    }
    void buslogStop() override
    {
        ++logStops;
        handler->sendICDEvent(ICD_EVENT_ONBUSLOGSTOPPED);
        if (bus)
            bus->logStop();
    }
    void onPluginAction(unsigned int) override {}
    void update() override {}
    void initialise() override {}
    int onCommitChanges() override
    {
        ++commits;
        return commitResult;
    }
    bool addItem(ICDUiObject* item) override
    {
        items.push_back(item);
        return true;
    }
    bool removeItem(unsigned int index) override
    {
        if (index >= items.size())
            return false;
        items.erase(items.begin() + index);
        return true;
    }
    bool removeItem(ICDUiObject* item) override
    {
        auto it = std::find(items.begin(), items.end(), item);
        if (it == items.end())
            return false;
        items.erase(it);
        return true;
    }
    unsigned int indexOf(ICDUiObject* item) override
    {
        auto it = std::find(items.begin(), items.end(), item);
        return it == items.end() ? 0xFFFFFFFFu : static_cast<unsigned int>(it - items.begin());
    }
    ICDUiObject* getItem(unsigned int index) override { return index < items.size() ? items[index] : nullptr; }
    unsigned int size() override { return static_cast<unsigned int>(items.size()); }

    std::vector<ICDUiObject*> items;
    std::vector<std::pair<int, std::string>> logStarts;
    int logStops = 0;
    int commits = 0;
    int commitResult = 0;
};

inline std::atomic<int> g_threadWarnings{0};

inline void failOnThreadWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg &&
        (text.contains("thread", Qt::CaseInsensitive) || text.contains("timer", Qt::CaseInsensitive))) {
        ++g_threadWarnings;
        fprintf(stderr, "cross-thread warning: %s\n", qPrintable(text));
    }
}

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_threadWarnings = 0;
        _previous_handler = qInstallMessageHandler(failOnThreadWarnings);
        ASSERT_TRUE(tmp.isValid());
        description = tmp.filePath("panel.xml");
        ASSERT_TRUE(QFile::copy(descriptionSource(), description));
        QFile::setPermissions(description, QFile::ReadOwner | QFile::WriteOwner);

        handler = std::make_unique<QDrevik>("");
        ASSERT_TRUE(handler->parseXMLConfig(description.toStdString(), &factory)) << handler->getparseXMLError();
        driver.setErrorInjections(injections());
        bus = std::make_unique<GenericBusObject>(&driver);
        ASSERT_TRUE(bus->parseXMLConfig(description.toStdString(), handler.get()));
        ASSERT_TRUE(bus->bind(handler.get()));
        busUi = std::make_unique<ICDUiBusObject>(bus.get(), handler.get());
        handler->registerUiObject(&recorder);

        binder = std::make_unique<QICDObjectHandler>(handler.get(), nullptr);
        binder->uiFile = tmp.filePath("panel.ui");
        prepareForm(binder->uiFile);
        window = std::make_unique<QWidget>();
        ASSERT_TRUE(binder->setupUi(window.get()));
        ASSERT_TRUE(binder->connectUi());

        item.handler = handler.get();
        item.bus = withBus() ? bus.get() : nullptr;
        panel = std::make_unique<GuiInterfaceItem>(binder.get(), interfaceItem(), nullptr);
        settle();
    }

    void TearDown() override
    {
        panel.reset();
        bus->stop();
        binder.reset();
        window.reset();
        handler->unregisterUiObject(&recorder);
        busUi.reset();
        handler.reset();
        qInstallMessageHandler(_previous_handler);
        EXPECT_EQ(g_threadWarnings.load(), 0);
    }

    virtual std::vector<std::string> injections() { return {"Drop", "Corrupt"}; }
    virtual QString descriptionSource() { return TEST_DATA_DIR "/panel.xml"; }
    // Writes the form file the binder then loads; none: the default form.
    virtual void prepareForm(const QString& /*uiFile*/) {}
    // The item the panel is built over; the stand-in unless a test brings
    // its own.
    virtual GenericInterfaceItem* interfaceItem() { return &item; }
    virtual bool withBus() { return true; }

    // Returns once every event raised before has been delivered and the
    // work the panel queued for the GUI thread has run (twice over, for
    // work that raises events of its own).
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            const std::size_t before = recorder.count(kFence);
            handler->sendICDEvent(kFence);
            ASSERT_TRUE(waitFor([&] { return recorder.count(kFence) > before; }));
            QCoreApplication::processEvents();
        }
    }

    template <class T>
    T* child(const char* name)
    {
        return panel->findChild<T*>(QString::fromLatin1(name));
    }

    static constexpr unsigned int kFence = 9999;

    QApplication& app = paneltest::app();
    QTemporaryDir tmp;
    QString description;
    QICDAbstractFactory factory;
    FakeGenericDriver driver;
    std::unique_ptr<QDrevik> handler;
    std::unique_ptr<GenericBusObject> bus;
    std::unique_ptr<ICDUiBusObject> busUi;
    Recorder recorder;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QICDObjectHandler> binder;
    StandInItem item;
    ScriptedDialogs dialogs;
    std::unique_ptr<GuiInterfaceItem> panel;

private:
    QtMessageHandler _previous_handler = nullptr;
};

}  // namespace paneltest
