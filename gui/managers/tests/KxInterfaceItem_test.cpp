// The interface item on a real handler over the recording fake driver, and
// the two managers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QThread>

#include "ICDEvents.h"
#include "ICDPluginObject.h"
#include "KxInterfaceItem.h"
#include "StartedInterface.h"
#include "TevlinInterfaceManager.h"
#include "TevlinMainWindow.h"
#include "TevlinPluginsManager.h"
#include "WaitFor.h"

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "KxInterfaceItem_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// A plug-in that records what the host tells it (from any thread).
class FakePlugin : public ICDPluginObject {
public:
    explicit FakePlugin(std::string name = "fake") : ICDPluginObject(std::move(name)) {}
    void onPluginAction(unsigned int id) override { note("action " + std::to_string(id)); }
    void start() override { note("start"); }
    void stop() override { note("stop"); }
    void onSetDrevik(Drevik* handler) override { setDrevik(handler); }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.clear();
        _threads.clear();
    }
    // The thread of each call, in order.
    std::vector<QThread*> threads()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _threads;
    }
    int count(const std::string& call)
    {
        int n = 0;
        for (const std::string& c : calls()) n += c == call;
        return n;
    }
    ICDPluginAction* add(unsigned id, const char* name, ICDPluginActionType type, ICDPluginAction* parent = nullptr,
                         ICDPluginActionKind kind = ACTION_KIND_SIMPLE)
    {
        _owned.push_back(std::make_unique<ICDPluginAction>(id, name, type, kind, parent));
        ICDPluginAction* a = _owned.back().get();
        if (parent) parent->children.push_back(a);
        else addPluginAction(a);
        return a;
    }

private:
    void note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.push_back(call);
        _threads.push_back(QThread::currentThread());
    }
    std::mutex _mutex;
    std::vector<std::string> _calls;
    std::vector<QThread*> _threads;
    std::vector<std::unique_ptr<ICDPluginAction>> _owned;
};

// The item of the started-interface fixture, filled as session assembly fills it.
struct ItemBench {
    explicit ItemBench(bool withPlugin = false)
    {
        item = std::make_unique<KxInterfaceItem>("Interface_0", bench.handler()->getName(), &windowMenu);
        item->handler = bench.handler();
        item->bus = &bench.bus;
        if (withPlugin) item->plugin = &plugin;
    }
    ~ItemBench()
    {
        item.reset();
        KxCommitHandshake::setFenceTimeout(std::chrono::seconds(10));
    }
    std::vector<unsigned int> periodicIds()
    {
        std::vector<unsigned int> ids;
        for (std::size_t i = 0; i < bench.handler()->size(); ++i) {
            ICDMessage* m = bench.handler()->getMessage(unsigned(i));
            if (!m->isRequestType() && m->isPeriodic()) ids.push_back(m->getId());
        }
        return ids;
    }
    std::vector<unsigned int> sentIds(std::size_t from = 0)
    {
        std::vector<unsigned int> ids;
        const auto sent = bench.driver.sent();
        for (std::size_t i = from; i < sent.size(); ++i) ids.push_back(unsigned(sent[i].id));
        return ids;
    }
    // Waits until every event queued so far has reached the recorder.
    bool drain()
    {
        const std::size_t before = bench.eventCount(ICD_EVENT_UPDATEUI);
        bench.handler()->sendICDEvent(ICD_EVENT_UPDATEUI);
        return bench.waitForEvent(ICD_EVENT_UPDATEUI, before + 1);
    }

    struct AppFirst {
        AppFirst() { app(); }
    } appFirst;
    StartedInterface bench;
    FakePlugin plugin;
    QMenu windowMenu{"&Plugins"};
    std::unique_ptr<KxInterfaceItem> item;
};

std::string capturedStart(KxInterfaceItem& item, bool* result)
{
    testing::internal::CaptureStdout();
    *result = item.start();
    return testing::internal::GetCapturedStdout();
}

std::string address(const void* p)
{
    std::ostringstream text;
    text << p;
    return text.str();
}

}  // namespace

TEST(KxInterfaceItemBus, StartStopEventsAndTheStartingLine)
{
    ItemBench b(true);
    ASSERT_TRUE(b.bench.loaded);
    bool ok = false;
    EXPECT_EQ(capturedStart(*b.item, &ok), "starting on " + address(&b.bench.bus) + ":1\n");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(b.item->isStarted());
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONCHANGESCOMMITTED));
    EXPECT_EQ(b.plugin.calls(), std::vector<std::string>{"start"});
    // 1002 before 2201.
    EXPECT_EQ(b.bench.trace.whoTook(ICD_EVENT_ONBUSSTARTED).size(), 1u);
    const auto visits = b.bench.trace.visits();
    std::vector<unsigned> order;
    for (const auto& v : visits)
        if (v.event == ICD_EVENT_ONBUSSTARTED || v.event == ICD_EVENT_ONCHANGESCOMMITTED) order.push_back(v.event);
    EXPECT_EQ(order, (std::vector<unsigned>{ICD_EVENT_ONBUSSTARTED, ICD_EVENT_ONCHANGESCOMMITTED}));

    // Started already: true, nothing printed, raised or started.
    EXPECT_EQ(capturedStart(*b.item, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(b.item->stop());
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONBUSSTOPPED));
    EXPECT_FALSE(b.item->isStarted());
    EXPECT_EQ(b.plugin.calls(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_TRUE(b.drain());
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_ONBUSSTARTED), 1u);

    // A failed start: false, 1003, outcome 0, plug-in not started.
    b.bench.driver.setStartResult(false);
    EXPECT_EQ(capturedStart(*b.item, &ok), "starting on " + address(&b.bench.bus) + ":0\n");
    EXPECT_FALSE(ok);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONBUSSTOPPED, 2));
    EXPECT_EQ(b.plugin.count("start"), 1);

    // Without a bus object the start fails the same way.
    KxInterfaceItem busless("Interface_9", "none", nullptr);
    EXPECT_EQ(capturedStart(busless, &ok), "starting on 0:0\n");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(busless.isStarted());
    EXPECT_EQ(busless.onCommitChanges(), 2);
    EXPECT_EQ(busless.buslogStart(1, "/tmp"), -1);
}

// A script starts and stops the interface from a thread of its own: the
// plug-in is told on the GUI thread, as when the panel does it, while the
// script's thread waits.
TEST(KxInterfaceItemBus, AScriptsThreadHasThePluginToldOnTheGuiThread)
{
    ItemBench b(true);
    ASSERT_TRUE(b.bench.loaded);
    std::atomic<bool> done{false};
    bool started = false;
    bool stopped = false;
    std::thread script([&] {
        started = b.item->start();
        stopped = b.item->stop();
        done = true;
    });
    const bool ended = waitFor([&] { return done.load(); });
    script.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(started);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(b.plugin.calls(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(b.plugin.threads(), (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

// While the GUI thread is busy (it serves nothing), a script's thread stops
// the interface and waits for the plug-in to be told; meanwhile a script's
// event starts the bus again through the dispatcher. Then the GUI thread comes
// back and serves the hand-over. And the mirror case. The plug-in's last
// heard state is the bus's state.
TEST(KxInterfaceItemBus, ThePluginEndsInTheBusStateWhenTheGuiThreadServesAStopOrStartLate)
{
    // Polls without serving the GUI thread's events.
    const auto whileBusy = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };
    for (const bool scriptStops : {true, false}) {
        SCOPED_TRACE(scriptStops ? "the script stops, an event starts" : "the script starts, an event stops");
        ItemBench b(true);
        ASSERT_TRUE(b.bench.loaded);
        testing::internal::CaptureStdout();
        b.item->initialise();  // on the handler's event tree
        if (scriptStops) {
            ASSERT_TRUE(b.item->start());
        }
        b.plugin.clear();

        std::atomic<bool> done{false};
        std::thread script([&] {
            if (scriptStops)
                b.item->stop();
            else
                b.item->start();
            done = true;
        });
        ASSERT_TRUE(whileBusy([&] { return b.item->isStarted() != scriptStops; }));
        b.bench.handler()->sendICDEvent(scriptStops ? ICD_EVENT_STARTBUS : ICD_EVENT_STOPBUS);
        const char* eventCall = scriptStops ? "start" : "stop";
        ASSERT_TRUE(whileBusy([&] { return b.item->isStarted() == scriptStops && b.plugin.count(eventCall) == 1; }));
        EXPECT_FALSE(done.load());

        const bool served = waitFor([&] { return done.load(); });
        script.join();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(served);
        EXPECT_EQ(b.item->isStarted(), scriptStops);
        const std::vector<std::string> calls = b.plugin.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), eventCall) << "the plug-in last heard the other state";
    }
}

TEST(KxInterfaceItemBus, FirstStartAfterConstructionAndAfterReconfigurationSendsPeriodicMessagesOnce)
{
    ItemBench b;
    b.item->initialise();  // registered: takes 1099 from the queue
    const std::vector<unsigned int> periodic = b.periodicIds();
    ASSERT_GE(periodic.size(), 2u);
    // The handler commits its initial values when it first hears of a bus
    // start; let that happen before, so the bytes to be sent are known.
    b.bench.handler()->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONBUSSTARTED));
    // The recorder sees the event before the handler reacts to it.
    ASSERT_TRUE(b.drain());
    ICDMessage* first = b.bench.handler()->findMessageById(periodic[0]);
    const std::vector<unsigned char> committed = first->getCommittedBytes();
    bool ok;
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(b.sentIds(), periodic);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONCHANGESCOMMITTED));
    // The bytes sent are the ones committed when the bus started.
    EXPECT_EQ(b.bench.driver.sent()[0].bytes, committed);

    b.item->stop();
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(b.drain());
    EXPECT_EQ(b.sentIds().size(), periodic.size());
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_ONCHANGESCOMMITTED), 1u);

    b.bench.handler()->sendICDEvent(ICD_EVENT_ONBUSCONFIGURED);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONBUSCONFIGURED));
    ASSERT_TRUE(b.drain());
    b.item->stop();
    capturedStart(*b.item, &ok);
    EXPECT_EQ(b.sentIds(periodic.size()), periodic);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONCHANGESCOMMITTED, 2));
}

// The first start sends every periodic message once: the frame carries the
// fields' initial values, however fast that send follows the start, on every
// fresh interface.
TEST(KxInterfaceItemBus, TheFirstPeriodicFrameCarriesTheInitialValues)
{
    // Status: f_int -5, f_uint 10 in units of 2, f_short -3 in sign and
    // magnitude, f_ushort 1234 in BCD, the spare gap.
    const std::vector<unsigned char> status = {0xFB, 0xFF, 0x05, 0x43, 0x34, 0x12, 0x00, 0x00};
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ItemBench b;
        ASSERT_TRUE(b.bench.loaded);
        b.item->initialise();
        bool ok = false;
        capturedStart(*b.item, &ok);
        ASSERT_TRUE(ok);
        const unsigned int id = b.bench.iface.message("Status")->getId();
        std::vector<unsigned char> first;
        for (const auto& sent : b.bench.driver.sent()) {
            if (unsigned(sent.id) != id) continue;
            first = sent.bytes;
            break;
        }
        EXPECT_EQ(first, status);
    }
}

TEST(KxInterfaceItemBus, StartReturnsOnceTheHandlerHasTheStart)
{
    ItemBench b;
    b.item->initialise();
    ASSERT_TRUE(b.drain());
    // The handler takes the start late. Had the start returned at once, the
    // value below would be set before the handler's first-start commit,
    // folded into the initial values and never sent.
    b.bench.recorder.reaction = [](unsigned int event, unsigned long) {
        if (event == ICD_EVENT_ONBUSSTARTED) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    bool ok;
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(ok);
    ICDMessage* numbers = b.bench.iface.message("Numbers");
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("7")));
    const std::size_t before = b.bench.driver.sent().size();
    EXPECT_EQ(b.item->onCommitChanges(), 0);
    bool numbersSent = false;
    for (unsigned id : b.sentIds(before)) numbersSent |= id == numbers->getId();
    EXPECT_TRUE(numbersSent);

    // Started by an event, on the dispatcher thread, it does not wait for
    // itself: the bus-started event it queues still arrives.
    KxCommitHandshake::setFenceTimeout(std::chrono::seconds(60));
    EXPECT_TRUE(b.item->stop());
    ASSERT_TRUE(b.drain());
    b.bench.handler()->sendICDEvent(ICD_EVENT_STARTBUS);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONBUSSTARTED, 2));
    ASSERT_TRUE(b.drain());
    EXPECT_TRUE(b.item->isStarted());
}

// A driver may receive as soon as it is started, before the item has queued
// the bus's start: those receptions reach the handler's consumers after the
// start. The dispatcher is held on the first one, so the second still waits
// when the start is queued.
TEST(KxInterfaceItemBus, ReceptionsOfTheBusBeforeItsStartIsQueuedAreDelivered)
{
    ItemBench b;
    b.item->initialise();
    ASSERT_TRUE(b.drain());
    Drevik* handler = b.bench.handler();
    ICDMessage* status = b.bench.iface.message("Status");
    ASSERT_NE(status, nullptr);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    std::atomic<bool> held{false};
    b.bench.recorder.reaction = [&](unsigned int event, unsigned long) {
        if (event != ICD_EVENT_ONRECEIVEDMESSAGE || held.exchange(true)) return;
        std::unique_lock<std::mutex> lock(gateLock);
        gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    };
    std::atomic<int> received{0};
    b.bench.driver.setOnStart([&] {
        unsigned char bytes[8] = {};
        for (int i = 0; i < 2; ++i) received += handler->OnMessageReceive(status->getId(), bytes, sizeof bytes);
    });
    // The gate opens once the start is queued (it counts as an interruption).
    const std::uint64_t interruptions = handler->busInterruptions();
    std::thread opener([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (handler->busInterruptions() == interruptions && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(gateLock);
        open = true;
        gateChanged.notify_all();
    });
    bool ok;
    capturedStart(*b.item, &ok);
    opener.join();
    ASSERT_TRUE(ok);
    ASSERT_EQ(received.load(), 2);
    ASSERT_TRUE(b.drain());
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_ONRECEIVEDMESSAGE), 2u);
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_ONBUSSTARTED), 1u);
    b.bench.driver.setOnStart(nullptr);
}

TEST(KxInterfaceItemCommit, ResultsOfTheHandshake)
{
    ItemBench b;
    ICDMessage* a = b.bench.addFailingMessage("A", 900);
    ICDMessage* bb = b.bench.addFailingMessage("B", 901);
    ASSERT_TRUE(a && bb);
    b.item->initialise();

    // Stopped: 2 and nothing raised.
    EXPECT_EQ(b.item->onCommitChanges(), 2);
    ASSERT_TRUE(b.drain());
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_COMMITCHANGES), 0u);

    bool ok;
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONCHANGESCOMMITTED));
    // A value committed reaches the driver before the commit returns.
    ICDMessage* numbers = b.bench.iface.message("Numbers");
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("7")));
    const std::size_t before = b.bench.driver.sent().size();
    EXPECT_EQ(b.item->onCommitChanges(), 0);
    bool numbersSent = false;
    for (unsigned id : b.sentIds(before)) numbersSent |= id == numbers->getId();
    EXPECT_TRUE(numbersSent);
    EXPECT_FALSE(b.item->hasPendingChanges());

    ASSERT_TRUE(a->getMessageField(0)->set(std::string("1")));
    ASSERT_TRUE(bb->getMessageField(0)->set(std::string("2")));
    EXPECT_EQ(b.item->onCommitChanges(), 20);
    // Their values wait, pending, for a commit that can pack them.
    EXPECT_TRUE(b.item->hasPendingChanges());
    EXPECT_EQ(a->getMessageField(0)->get(), "1");
    EXPECT_TRUE(bb->getMessageField(0)->hasPendingChanges());
    EXPECT_EQ(b.bench.handler()->getBusErrorNotitication(), "Failed on commit messages (A, B)");
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONBUSERRORHIGH));
    ASSERT_TRUE(b.drain());
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_ONBUSERRORHIGH), 1u);
}

namespace {

// Holds the dispatcher inside its first refresh (or first `held` event)
// until released, so that events queued meanwhile wait behind it.
class DispatcherHold : public ICDUiObject {
public:
    explicit DispatcherHold(unsigned int held = ICD_EVENT_UPDATEUI) : _held(held) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override
    {
        if (!ICDUiObject::consumeICDEvent(event, sequence))
            return false;
        if (event == _held) {
            std::unique_lock<std::mutex> lock(_mutex);
            _entered = true;
            _changed.notify_all();
            _changed.wait_for(lock, std::chrono::seconds(30), [this] { return _released; });
        }
        return true;
    }
    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(30), [this] { return _entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _released = true;
        _changed.notify_all();
    }

private:
    const unsigned int _held;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _entered = false;
    bool _released = false;
};

}  // namespace

// A value set before the first start, and not committed, waits for a commit:
// hasPendingChanges() says so once start() returns, also when the start
// emptied the queue before the field's change was delivered (here the
// dispatcher is held until the start has been queued).
TEST(KxInterfaceItemBus, AValueSetBeforeTheStartIsPendingAfterIt)
{
    ItemBench b;
    b.item->initialise();
    DispatcherHold hold;
    b.bench.handler()->registerUiObject(&hold);
    b.bench.handler()->sendICDEvent(ICD_EVENT_UPDATEUI);
    ASSERT_TRUE(hold.waitUntilHolding());

    ICDGenericMessageField* field = b.bench.iface.field("Numbers", "f_ulong");
    ASSERT_TRUE(field->set(std::string("7")));
    const std::uint64_t interruptions = b.bench.handler()->busInterruptions();
    bool ok = false;
    std::thread starter([&] { ok = b.item->start(); });
    const bool startQueued = waitFor([&] { return b.bench.handler()->busInterruptions() > interruptions; });
    hold.release();
    starter.join();
    b.bench.handler()->unregisterUiObject(&hold);
    ASSERT_TRUE(startQueued);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(field->hasPendingChanges());
    EXPECT_TRUE(b.item->hasPendingChanges());
    EXPECT_EQ(b.item->onCommitChanges(), 0);
    EXPECT_FALSE(b.item->hasPendingChanges());
}

TEST(KxInterfaceItemCommit, UnregisteredItemGivesUpAfterTheTimeOut)
{
    ItemBench b;  // never initialised: the fence never reaches it
    bool ok;
    capturedStart(*b.item, &ok);
    KxCommitHandshake::setFenceTimeout(std::chrono::milliseconds(150));
    testing::internal::CaptureStderr();
    EXPECT_EQ(b.item->onCommitChanges(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Commit on AllTypes: no fence within 150 ms, commit not confirmed\n");
}

TEST(KxInterfaceItemCommit, CommitOnTheFlyRaisesCommitSendAndCommittedWithoutWaiting)
{
    ItemBench b;
    b.item->setCommitOnTheFly(true);
    EXPECT_TRUE(b.item->commitOnTheFly);
    b.item->initialise();
    bool ok;
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONCHANGESCOMMITTED));
    ICDMessage* numbers = b.bench.iface.message("Numbers");
    const std::size_t before = b.bench.driver.sent().size();
    const std::size_t fences = b.bench.eventCount(ICD_EVENT_COMMITSYNC);  // the start's own
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("9")));
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONCHANGESCOMMITTED, 2));
    std::vector<unsigned> order;
    bool afterChange = false;
    for (const auto& v : b.bench.trace.visits()) {
        afterChange |= v.event == ICD_EVENT_ONFIELDCHANGED;
        if (afterChange && (v.event == ICD_EVENT_ONFIELDCHANGED || v.event == ICD_EVENT_COMMITCHANGES ||
                            v.event == ICD_EVENT_SENDMESSAGES || v.event == ICD_EVENT_ONCHANGESCOMMITTED))
            order.push_back(v.event);
    }
    EXPECT_EQ(order, (std::vector<unsigned>{ICD_EVENT_ONFIELDCHANGED, ICD_EVENT_COMMITCHANGES,
                                            ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONCHANGESCOMMITTED}));
    EXPECT_TRUE(b.bench.driver.waitForSends(before + 1));
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_COMMITSYNC), fences);
}

// Commit on the fly: the changes delivered before a commit round's commit
// share that round, and every value still reaches the bus; a round that a
// bus stop emptied from the queue leaves the next change its own round.
TEST(KxInterfaceItemCommit, CommitOnTheFlySharesOneRoundAndStartsAnotherAfterABusStop)
{
    ItemBench b;
    b.item->setCommitOnTheFly(true);
    b.item->initialise();
    bool ok;
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONCHANGESCOMMITTED));
    ICDMessage* numbers = b.bench.iface.message("Numbers");
    ICDGenericMessageField* field = numbers->getMessageField(0);
    ASSERT_TRUE(b.drain());
    auto lastFrameOf = [&](ICDMessage* message) {
        const auto sent = b.bench.driver.sent();
        for (auto frame = sent.rbegin(); frame != sent.rend(); ++frame)
            if (unsigned(frame->id) == message->getId()) return frame->bytes;
        return std::vector<unsigned char>();
    };

    DispatcherHold hold;
    b.bench.handler()->registerUiObject(&hold);
    b.bench.handler()->sendICDEvent(ICD_EVENT_UPDATEUI);
    ASSERT_TRUE(hold.waitUntilHolding());
    const std::size_t rounds = b.bench.eventCount(ICD_EVENT_COMMITCHANGES);
    const std::size_t committed = b.bench.eventCount(ICD_EVENT_ONCHANGESCOMMITTED);
    for (int v = 1; v <= 20; ++v) ASSERT_TRUE(field->set(std::to_string(v)));
    hold.release();
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONCHANGESCOMMITTED, committed + 1));
    ASSERT_TRUE(b.drain());
    b.bench.handler()->unregisterUiObject(&hold);
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_COMMITCHANGES), rounds + 1);
    EXPECT_FALSE(field->hasPendingChanges());
    EXPECT_EQ(lastFrameOf(numbers), numbers->getCommittedBytes());
    EXPECT_EQ(field->get(), "20");

    // The item has queued the round of "21" when the stop empties the queue.
    DispatcherHold onChange(ICD_EVENT_ONFIELDCHANGED);
    b.bench.handler()->registerUiObject(&onChange);
    ASSERT_TRUE(field->set(std::string("21")));
    ASSERT_TRUE(onChange.waitUntilHolding());
    const std::uint64_t interruptions = b.bench.handler()->busInterruptions();
    std::thread stopper([&] { b.item->stop(); });
    const bool stopQueued = waitFor([&] { return b.bench.handler()->busInterruptions() > interruptions; });
    onChange.release();
    stopper.join();
    b.bench.handler()->unregisterUiObject(&onChange);
    ASSERT_TRUE(stopQueued);
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(ok);
    const std::size_t before = b.bench.driver.sent().size();
    ASSERT_TRUE(field->set(std::string("22")));
    EXPECT_TRUE(waitFor([&] { return !field->hasPendingChanges(); }));
    EXPECT_TRUE(b.bench.driver.waitForSends(before + 1));
    ASSERT_TRUE(b.drain());
    EXPECT_EQ(lastFrameOf(numbers), numbers->getCommittedBytes());
    EXPECT_EQ(field->get(), "22");
}

TEST(KxInterfaceItemEvents, ConsumeTable)
{
    ItemBench b(true);  // not registered: the test delivers the events itself
    b.bench.driver.setErrorInjections({"none", "parity"});
    struct Row {
        unsigned event;
        unsigned long sequence;
        bool taken;
        std::function<bool()> after;
    };
    auto injection = [&] { return b.bench.bus.getErrorInjection(); };
    ASSERT_TRUE(b.bench.bus.setErrorInjection(1));
    const std::vector<Row> rows = {
        {ICD_EVENT_ONERRORINJECTIONRESET, 1, true, [&] { return injection() == -1; }},
        {ICD_EVENT_ONFIELDCHANGED, 1, true, [&] { return b.item->hasPendingChanges(); }},
        {ICD_EVENT_COMMITCHANGES, 1, true, [&] { return !b.item->hasPendingChanges(); }},
        {ICD_EVENT_ONFIELDCHANGED, 1, false, [&] { return !b.item->hasPendingChanges(); }},  // old sequence
        {ICD_EVENT_ONFIELDCHANGED, 2, true, [&] { return b.item->hasPendingChanges(); }},
        {ICD_EVENT_ONCHANGESREVERTED, 1, true, [&] { return !b.item->hasPendingChanges(); }},
        {ICD_EVENT_ONFIELDCHANGED, 3, true, [&] { return b.item->hasPendingChanges(); }},
        // The end of a round reads the fields: nothing set is pending.
        {ICD_EVENT_ONCHANGESCOMMITTED, 1, true, [&] { return !b.item->hasPendingChanges(); }},
        {ICD_EVENT_STARTBUS, 1, true, [&] { return b.item->isStarted() && b.plugin.count("start") == 1; }},
        {ICD_EVENT_STOPBUS, 1, true, [&] { return !b.item->isStarted() && b.plugin.count("stop") == 1; }},
        {ICD_EVENT_STARTBUS, 1, false, [&] { return !b.item->isStarted(); }},  // old sequence
        {ICD_EVENT_STARTBUS, 7, true, [&] { return b.item->isStarted(); }},
        {ICD_EVENT_ONSTOPREQUEST, 1, true, [&] { return !b.item->isStarted() && b.plugin.count("stop") == 2; }},
        {ICD_EVENT_ONBUSCONFIGURED, 1, true, [&] { return true; }},
        {ICD_EVENT_ONBUSCLOCK, 1, true, [&] { return true; }},
    };
    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(b.item->consumeICDEvent(rows[i].event, rows[i].sequence), rows[i].taken) << "row " << i;
        EXPECT_TRUE(rows[i].after()) << "row " << i;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("2000 already consumed... (1 > 1)"), std::string::npos) << out;

    // 1099 sets the configured flag: the next start sends the periodic messages again.
    const std::size_t before = b.bench.driver.sent().size();
    bool ok;
    capturedStart(*b.item, &ok);
    EXPECT_EQ(b.sentIds(before), b.periodicIds());
}

TEST(KxInterfaceItemLog, ResultsEventsAndFileNames)
{
    ItemBench b;
    b.item->initialise();
    const QRegularExpression stamp("^/logs/dir/(.*)__\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2}\\.log$");

    b.bench.driver.setStartLogResult(5);
    EXPECT_EQ(b.item->buslogStart(2, "/logs/dir"), 5);
    EXPECT_EQ(b.item->buglogGetCurrentFileName(), "");

    b.bench.driver.setStartLogResult(0);
    EXPECT_EQ(b.item->buslogStart(3, "/logs/dir"), 0);
    const std::string file = b.item->buglogGetCurrentFileName();
    const auto match = stamp.match(QString::fromStdString(file));
    ASSERT_TRUE(match.hasMatch()) << file;
    EXPECT_EQ(match.captured(1), "AllTypes");
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONBUSLOGSTARTED));
    ASSERT_TRUE(b.drain());
    EXPECT_EQ(b.bench.eventCount(ICD_EVENT_ONBUSLOGSTARTED), 1u);  // the refused start raised nothing

    b.item->buslogStop();
    EXPECT_EQ(b.item->buglogGetCurrentFileName(), "");
    ASSERT_TRUE(b.bench.waitForEvent(ICD_EVENT_ONBUSLOGSTOPPED));
    EXPECT_EQ(b.bench.driver.stopLogCalls(), 1);

    // A handler name with folder separators stays inside the chosen folder.
    b.bench.handler()->setName("A/B\\C");
    EXPECT_EQ(b.item->buslogStart(1, "/logs/dir"), 0);
    const auto named = stamp.match(QString::fromStdString(b.item->buglogGetCurrentFileName()));
    ASSERT_TRUE(named.hasMatch());
    EXPECT_EQ(named.captured(1), "A_B_C");
    const auto starts = b.bench.driver.logStarts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].first, 2);
    EXPECT_EQ(starts[2].second, b.item->buglogGetCurrentFileName());

    // No folder: no log at the top of the file system, and the driver is
    // not asked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(b.item->buslogStart(1, ""), KxInterfaceItem::kNoLogFolder);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR:: bus log of A_B_C not started: no folder is given\n");
    EXPECT_EQ(b.item->buglogGetCurrentFileName(), "");
    EXPECT_EQ(b.bench.driver.logStarts().size(), 3u);
}

// Two interfaces of one description (two identical units) start their logs
// at once, six rounds within a second or so. A driver opens the file it is
// given afresh, emptying it: every log must get a file of its own, so that
// every entry logged is found in the folder. A log that does not start
// leaves no file.
TEST(KxInterfaceItemLog, LogsStartedInOneSecondNeverEmptyEachOther)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ItemBench benches[2];
    for (ItemBench& b : benches)
        b.item->initialise();
    std::vector<std::string> entries;
    const int rounds = 6;
    for (int round = 0; round < rounds; ++round) {
        std::string files[2];
        std::thread starters[2];
        for (int i = 0; i < 2; ++i)
            starters[i] = std::thread([&, i] {
                EXPECT_EQ(benches[i].item->buslogStart(3, folder.path().toStdString()), 0);
                files[i] = benches[i].item->buglogGetCurrentFileName();
            });
        for (std::thread& t : starters)
            t.join();
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(benches[i].bench.driver.logStarts().back().second, files[i]);
            std::ofstream log(files[i], std::ios::out | std::ios::trunc);
            entries.push_back("round " + std::to_string(round) + " interface " + std::to_string(i));
            log << entries.back() << '\n';
        }
        for (ItemBench& b : benches)
            b.item->buslogStop();
    }
    const QStringList logs = QDir(folder.path()).entryList(QDir::Files);
    EXPECT_EQ(logs.size(), 2 * rounds);
    QString all;
    for (const QString& log : logs) {
        QFile file(QDir(folder.path()).filePath(log));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        all += QString::fromUtf8(file.readAll());
        EXPECT_TRUE(QRegularExpression("^AllTypes__\\d{4}(_\\d\\d){5}(_\\d+)?\\.log$").match(log).hasMatch())
            << log.toStdString();
    }
    for (const std::string& entry : entries)
        EXPECT_TRUE(all.contains(QString::fromStdString(entry + "\n"))) << entry;

    benches[0].bench.driver.setStartLogResult(5);
    EXPECT_EQ(benches[0].item->buslogStart(3, folder.path().toStdString()), 5);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2 * rounds);
}

TEST(KxInterfaceItemMenus, EachItemLinksItsOwnSubMenu)
{
    app();
    StartedInterface one, two;
    FakePlugin first("first"), second("second");
    for (FakePlugin* p : {&first, &second}) {
        p->add(1, "Go", ACTION_TYPE_NORMAL);
        ICDPluginAction* m = p->add(2, "More", ACTION_TYPE_MENU);
        p->add(3, "Deep", ACTION_TYPE_CHECKABLE, m);
        p->add(4, "Call", ACTION_TYPE_NORMAL, nullptr, ACTION_KIND_CALLABLE);
    }
    QMenu plugins("&Plugins");
    // Both handlers bear the same name; each plug-in gets a sub-menu of its own.
    QMenu* menus[2] = {plugins.addMenu("Bench"), plugins.addMenu("Bench")};
    FakePlugin* owners[2] = {&first, &second};
    StartedInterface* benches[2] = {&one, &two};
    std::unique_ptr<KxInterfaceItem> items[2];
    for (int i = 0; i < 2; ++i) {
        for (unsigned a = 0; a < owners[i]->getPluginActionSize(); ++a)
            TevlinMainWindow::parsePluginAction(owners[i], menus[i], owners[i]->getPluginAction(a));
        items[i] = std::make_unique<KxInterfaceItem>("Interface_" + std::to_string(i), "Bench", &plugins);
        items[i]->handler = benches[i]->handler();
        items[i]->plugin = owners[i];
        items[i]->setPluginMenu(menus[i]);
        testing::internal::CaptureStdout();
        items[i]->initialise();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Plugin::initialise:: Target Menu named 'Bench' found\n Action Go Id 1\n Action Deep Id 3\n");
        EXPECT_EQ(owners[i]->calls(), std::vector<std::string>{"stop"});
        owners[i]->clear();
    }
    items[1]->onPluginAction(3);
    items[1]->onPluginAction(1);
    items[0]->onPluginAction(1);
    items[0]->onPluginAction(4);  // callable: no entry, nothing arrives through the item
    EXPECT_EQ(second.calls(), (std::vector<std::string>{"action 3", "action 1"}));
    EXPECT_EQ(first.calls(), (std::vector<std::string>{"action 1"}));
    EXPECT_TRUE(second.getPluginAction(1)->children[0]->getChecked());
    EXPECT_FALSE(first.getPluginAction(1)->children[0]->getChecked());

    // Without a handed-over sub-menu the first one titled with the name is linked.
    FakePlugin third("third");
    third.add(1, "Go", ACTION_TYPE_NORMAL);
    KxInterfaceItem byTitle("Interface_2", "Bench", &plugins);
    byTitle.plugin = &third;
    testing::internal::CaptureStdout();
    byTitle.initialise();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(byTitle.getPluginMenu(), menus[0]);
    KxInterfaceItem missing("Interface_3", "Nowhere", &plugins);
    missing.plugin = &third;
    testing::internal::CaptureStdout();
    missing.initialise();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Plugin::initialise:: Target Menu named 'Nowhere' NOT found\n");
}

TEST(KxInterfaceItemMenus, UpdateTellsEachCheckableLinkedActionOnceAndAddsNewEntries)
{
    ItemBench b(true);
    ICDPluginAction* on = b.plugin.add(1, "On", ACTION_TYPE_CHECKABLE);
    b.plugin.add(2, "Off", ACTION_TYPE_CHECKABLE);
    b.plugin.add(3, "Plain", ACTION_TYPE_NORMAL);
    QMenu* sub = b.windowMenu.addMenu("AllTypes");
    for (unsigned a = 0; a < b.plugin.getPluginActionSize(); ++a)
        TevlinMainWindow::parsePluginAction(&b.plugin, sub, b.plugin.getPluginAction(a));
    testing::internal::CaptureStdout();
    b.item->initialise();
    testing::internal::GetCapturedStdout();
    b.plugin.clear();

    on->setChecked(true);
    b.plugin.add(4, "Added", ACTION_TYPE_CHECKABLE);
    // Asked from another thread (as event 8000 does): done on the GUI thread.
    std::thread([&] { b.item->update(); }).join();
    ASSERT_TRUE(waitFor([&] { return b.plugin.calls().size() >= 2; }));
    QTest::qWait(20);
    auto calls = b.plugin.calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"action 1", "action 2"}));
    QStringList texts;
    for (QAction* a : sub->actions()) texts << a->text() + (a->isChecked() ? "+" : "");
    EXPECT_EQ(texts.join(','), "On+,Off,Plain,Added");
    EXPECT_FALSE(b.item->hasLinkedEntry(4));  // new entries are not linked
    EXPECT_TRUE(b.item->hasLinkedEntry(1));
}

TEST(Managers, InterfaceManagerRefusalsAndLookups)
{
    app();
    TevlinInterfaceManager* manager = TevlinInterfaceManager::getInstance();
    EXPECT_EQ(manager, TevlinInterfaceManager::getInstance());
    KxInterfaceItem a("Interface_0", "NAV", nullptr), b("Interface_1", "COM", nullptr), dup("Interface_0", "X", nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager->addInterface(&a), 1);
    EXPECT_EQ(manager->addInterface(&b), 1);
    EXPECT_EQ(manager->addInterface(&dup), 0);
    EXPECT_EQ(manager->addInterface(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "manager already contains an interface identified by 'Interface_0'\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "addInterface Id:Interface_0 return 1\naddInterface Id:Interface_1 return 1\n"
              "addInterface Id:Interface_0 return 0\naddInterface Id: return 0\n");
    EXPECT_EQ(manager->size(), 2u);
    EXPECT_EQ(manager->indexOf(std::string("COM")), 1u);
    EXPECT_EQ(manager->indexOf(std::string("Interface_1")), 0xFFFFFFFFu);
    EXPECT_EQ(manager->indexOf(&b), 1u);
    EXPECT_EQ(manager->indexOf(&dup), 0xFFFFFFFFu);
    EXPECT_EQ(manager->getInterface(2), nullptr);
    EXPECT_FALSE(manager->removeInterface(manager->size()));
    EXPECT_FALSE(manager->removeInterface(&dup));
    EXPECT_TRUE(manager->removeInterface(&a));
    EXPECT_EQ(manager->getInterface(0), &b);
    EXPECT_TRUE(manager->removeInterface(0u));
    EXPECT_EQ(manager->size(), 0u);
}

TEST(Managers, PluginsManagerRefusalsAndActionsArriveOnce)
{
    app();
    TevlinPluginsManager* manager = TevlinPluginsManager::getInstance();
    FakePlugin tool("tool"), other("tool");
    tool.add(1, "Toggle", ACTION_TYPE_CHECKABLE);
    tool.add(2, "Go", ACTION_TYPE_NORMAL);
    tool.add(3, "query", ACTION_TYPE_NORMAL, nullptr, ACTION_KIND_CALLABLE);
    QMenu toolsMenu("&Tools");
    QMenu* sub = toolsMenu.addMenu("tool");
    for (unsigned a = 0; a < tool.getPluginActionSize(); ++a)
        TevlinMainWindow::parsePluginAction(&tool, sub, tool.getPluginAction(a));
    KxInterfaceItem item("Tool_0", "tool", &toolsMenu), twin("Tool_1", "tool", &toolsMenu), bare("Tool_2", "b", nullptr);
    item.plugin = &tool;
    twin.plugin = &other;
    testing::internal::CaptureStdout();
    item.initialise();
    testing::internal::GetCapturedStdout();
    tool.clear();

    testing::internal::CaptureStderr();
    EXPECT_EQ(manager->addPluginInterface(&item), 1);
    EXPECT_EQ(manager->addPluginInterface(&twin), 0);
    EXPECT_EQ(manager->addPluginInterface(&bare), 0);
    EXPECT_EQ(manager->addPluginInterface(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "manager already contains a plugin identified by 'tool'\n");
    EXPECT_EQ(manager->size(), 1u);
    EXPECT_EQ(manager->indexOf(std::string("tool")), 0u);
    EXPECT_EQ(manager->indexOf(std::string("Tool_0")), 0xFFFFFFFFu);
    EXPECT_FALSE(manager->removePluginInterface(manager->size()));

    // A script asks from its own thread; every action arrives exactly once.
    std::thread script([&] {
        manager->onPluginAction(manager->getPluginInterface(0), 1);  // linked checkable
        manager->onPluginAction(manager->getPluginInterface(0), 2);  // linked
        manager->onPluginAction(manager->getPluginInterface(0), 3);  // callable: direct
        manager->onPluginAction(manager->getPluginInterface(0), 9);  // unknown: direct
        manager->onPluginAction(nullptr, 1);
    });
    script.join();
    ASSERT_TRUE(waitFor([&] { return tool.calls().size() >= 4; }));
    QTest::qWait(50);
    auto calls = tool.calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"action 1", "action 2", "action 3", "action 9"}));
    EXPECT_TRUE(tool.getPluginAction(0)->getChecked());
    EXPECT_TRUE(manager->removePluginInterface(&item));
}

// Straight after a set that changed a value, on any thread and however late
// the dispatcher hears of it, the item has pending changes; a commit that
// sent them leaves none.
TEST(KxInterfaceItemPending, PendingStraightAfterEverySetOnARunningBus)
{
    ItemBench b;
    b.item->initialise();
    bool ok;
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(ok);
    ICDGenericMessageField* field = b.bench.iface.field("Numbers", "f_ulong");
    // The dispatcher is kept busy so that no field-change event is
    // delivered before the check.
    DispatcherHold hold;
    b.bench.handler()->registerUiObject(&hold);
    b.bench.handler()->sendICDEvent(ICD_EVENT_UPDATEUI);
    ASSERT_TRUE(hold.waitUntilHolding());
    int missed = 0;
    for (int i = 1; i <= 100; ++i) {
        const auto setAndCheck = [&] {
            if (!field->set(std::to_string(i)) || !b.item->hasPendingChanges()) ++missed;
        };
        if (i % 2 == 0) {
            setAndCheck();
        } else {
            std::thread other(setAndCheck);
            other.join();
        }
    }
    EXPECT_EQ(missed, 0);
    hold.release();
    EXPECT_EQ(b.item->onCommitChanges(), 0);
    EXPECT_FALSE(b.item->hasPendingChanges());
    b.bench.handler()->unregisterUiObject(&hold);
}

// A revert takes back what was set since the commit and leaves the item
// with nothing pending: one raised as an event (a script's
// raiseEvent(2202)), whichever messages the values were set in, also with a
// bus stop queued behind it; and the panel's revert of each message, also
// when a stop empties the queue of its end-of-revert event. The field
// changes are delivered before the revert, as when a script waits between.
TEST(KxInterfaceItemPending, ARevertLeavesNothingPending)
{
    enum class How { Event, EventThenStop, PanelThenStop };
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        How how;
    };
    const std::vector<std::pair<std::string, std::string>> two = {{"Numbers", "f_ulong"}, {"Text", "f_text"}};
    const Row rows[] = {
        {"one message", {{"Numbers", "f_ulong"}}, How::Event},
        {"two messages", two, How::Event},
        {"a periodic message", {{"Status", "f_int"}}, How::Event},
        {"two messages, a stop queued behind the revert", two, How::EventThenStop},
        {"the panel's revert, its end emptied by a stop", two, How::PanelThenStop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ItemBench b;
        b.item->initialise();
        bool ok;
        capturedStart(*b.item, &ok);
        ASSERT_TRUE(ok);
        std::vector<ICDGenericMessageField*> fields;
        for (const auto& [message, name] : row.fields) fields.push_back(b.bench.iface.field(message, name));
        for (ICDGenericMessageField* field : fields) ASSERT_TRUE(field->set(std::string("7")));
        ASSERT_EQ(b.item->onCommitChanges(), 0);
        for (ICDGenericMessageField* field : fields) ASSERT_TRUE(field->set(std::string("8")));
        ASSERT_TRUE(b.drain());
        ASSERT_TRUE(b.item->hasPendingChanges());

        // The stop is queued while the dispatcher is held, before it takes
        // the revert or the revert's end.
        DispatcherHold hold;
        const bool stops = row.how != How::Event;
        if (stops) {
            b.bench.handler()->registerUiObject(&hold);
            b.bench.handler()->sendICDEvent(ICD_EVENT_UPDATEUI);
            ASSERT_TRUE(hold.waitUntilHolding());
        }
        if (row.how == How::PanelThenStop) {
            for (std::size_t i = 0; i < b.bench.handler()->size(); ++i) {
                ICDMessage* message = b.bench.handler()->getMessage(static_cast<unsigned int>(i));
                if (!message->isRequestType()) message->revertChanges();
            }
            b.bench.handler()->sendICDEvent(ICD_EVENT_ONCHANGESREVERTED);
        } else {
            b.bench.handler()->sendICDEvent(ICD_EVENT_REVERTCHANGES);
        }
        if (stops) {
            b.item->stop();
            hold.release();
        }
        const bool drained = b.drain();
        b.bench.handler()->unregisterUiObject(&hold);
        ASSERT_TRUE(drained);
        for (ICDGenericMessageField* field : fields) {
            EXPECT_EQ(field->get(), "7") << field->getName();
            EXPECT_FALSE(field->hasPendingChanges()) << field->getName();
        }
        EXPECT_FALSE(b.item->hasPendingChanges());
    }
}

// A frame the running bus refused is still owed: the commit answers 10 and
// the item has pending changes, until a commit sends it.
TEST(KxInterfaceItemPending, ARefusedFrameStaysPendingUntilACommitSendsIt)
{
    ItemBench b;
    b.item->initialise();
    bool ok;
    capturedStart(*b.item, &ok);
    ASSERT_TRUE(ok);
    ICDMessage* numbers = b.bench.iface.message("Numbers");
    b.bench.driver.failSendsOf(static_cast<int>(numbers->getId()));
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("21")));
    testing::internal::CaptureStderr();
    EXPECT_EQ(b.item->onCommitChanges(), 10);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(numbers->anyFieldPending());
    EXPECT_TRUE(b.item->hasPendingChanges());
    b.bench.driver.takeSendsOf(static_cast<int>(numbers->getId()));
    EXPECT_EQ(b.item->onCommitChanges(), 0);
    EXPECT_FALSE(b.item->hasPendingChanges());
}

// A virtual message is never on the bus, nor one whose field its encoding
// cannot write: the first start's sending of the periodic messages leaves
// both out.
TEST(KxInterfaceItemBus, TheFirstStartSendsNoVirtualNorUnwritableMessage)
{
    ItemBench b;
    ASSERT_TRUE(b.bench.loaded);
    ICDMessage* status = b.bench.iface.message("Status");
    ICDMessage* reals = b.bench.iface.message("Reals");
    ASSERT_TRUE(status->isPeriodic() && reals->isPeriodic());
    status->setVirtual(true);
    auto* broken = new ICDMessage(0x77, "Broken", 8, true, false);
    ASSERT_TRUE(broken->addMessageField(new NeverPackingField("never")));
    broken->setUsPeriodTime(100000);
    ASSERT_TRUE(broken->isPeriodic());
    ASSERT_TRUE(b.bench.handler()->addMessage(broken));
    b.item->initialise();
    testing::internal::CaptureStderr();
    bool ok;
    capturedStart(*b.item, &ok);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok);
    EXPECT_NE(err.find("field 'never': initial value"), std::string::npos) << err;
    const std::vector<unsigned int> sent = b.sentIds();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), status->getId()), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x77u), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), reals->getId()), 1);
}
