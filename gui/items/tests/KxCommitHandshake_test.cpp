// The commit handshake on a real handler over the recording fake driver,
// without Qt, so that it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "FenceOwner.h"
#include "ICDEvents.h"
#include "KxCommitHandshake.h"
#include "StartedInterface.h"

namespace {

class Handshake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.loaded);
        ASSERT_TRUE(bench.bound);
        bench.handler()->registerUiObject(&owner);
        ASSERT_TRUE(bench.bus.start());
        bench.handler()->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        ASSERT_TRUE(bench.waitForEvent(ICD_EVENT_ONBUSSTARTED));
        // The handler's first start commits its initial values and drops
        // pending ones: let it finish before a test sets values.
        ASSERT_TRUE(bench.drain());
    }
    void TearDown() override {
        bench.handler()->unregisterUiObject(&owner);
        KxCommitHandshake::setFenceTimeout(std::chrono::seconds(10));
    }
    StartedInterface bench;
    FenceOwner owner;
};

// Holds the dispatcher inside the delivery of a marker event (nobody else
// takes it) until released, so that a test can line events up behind it.
// However the test ends, the held delivery goes on and the holder leaves.
class DispatcherHold {
public:
    DispatcherHold(Drevik* handler, unsigned int marker) : _handler(handler), _marker(marker) {
        _holder.reaction = [this](unsigned int event, unsigned long) {
            if (event != _marker) return;
            _held.open();
            _released.wait(std::chrono::seconds(30));
        };
        _handler->registerUiObject(&_holder);
    }
    ~DispatcherHold() {
        release();
        _handler->unregisterUiObject(&_holder);
    }
    // Queues the marker; with `wait`, returns once the dispatcher holds in it.
    bool queue(bool wait = true) {
        _handler->sendICDEvent(_marker);
        return !wait || _held.wait();
    }
    void release() { _released.open(); }

private:
    Drevik* _handler;
    unsigned int _marker;
    stub::RecordingObject _holder{"holder", nullptr};
    stub::Gate _held, _released;
};

// Waits until at least `count` events wait in the handler's queue.
bool queued(Drevik* handler, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handler->waitingCount() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return handler->waitingCount() >= count;
}

bool numbersSentSince(StartedInterface& bench, std::size_t before, unsigned int id) {
    const auto sent = bench.driver.sent();
    for (std::size_t i = before; i < sent.size(); ++i)
        if (sent[i].id == int(id)) return true;
    return false;
}

}  // namespace

TEST_F(Handshake, CommitPacksAndSendsBeforeItReturns)
{
    ICDMessage* numbers = bench.iface.message("Numbers");
    ASSERT_NE(numbers, nullptr);
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("7")));
    const std::size_t before = bench.driver.sent().size();
    EXPECT_EQ(owner.handshake.commit(bench.handler()), 0);
    // Returned after the fence: the transmit cycle has already sent the message.
    const auto sent = bench.driver.sent();
    ASSERT_GT(sent.size(), before);
    bool numbersSent = false;
    for (std::size_t i = before; i < sent.size(); ++i) numbersSent |= sent[i].id == int(numbers->getId());
    EXPECT_TRUE(numbersSent);
    EXPECT_EQ(bench.handler()->getBusErrorNotitication(), "");
}

TEST(HandshakeFailures, TwoFailedMessagesGiveTwentyAndOneHighSeverityError)
{
    StartedInterface bench;
    ICDMessage* a = bench.addFailingMessage("A", 900);
    ICDMessage* b = bench.addFailingMessage("B", 901);
    ASSERT_TRUE(a && b);
    FenceOwner owner;
    bench.handler()->registerUiObject(&owner);
    ASSERT_TRUE(bench.bus.start());
    bench.handler()->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    ASSERT_TRUE(bench.waitForEvent(ICD_EVENT_ONBUSSTARTED));
    ASSERT_TRUE(bench.drain());
    ASSERT_TRUE(a->getMessageField(0)->set(std::string("5")));
    ASSERT_TRUE(b->getMessageField(0)->set(std::string("6")));

    EXPECT_EQ(owner.handshake.commit(bench.handler()), 20);
    EXPECT_EQ(bench.handler()->getBusErrorNotitication(), "Failed on commit messages (A, B)");
    ASSERT_TRUE(bench.waitForEvent(ICD_EVENT_ONBUSERRORHIGH));
    EXPECT_EQ(bench.eventCount(ICD_EVENT_ONBUSERRORHIGH), 1u);
    bench.handler()->unregisterUiObject(&owner);
}

// A send that the running bus refuses (its driver could not put the message
// on the bus) fails the commit that waited for it: 10 for the message, which
// the bus error names, and it is not counted as sent. What it carried is
// owed: every later commit sends it again, until the driver takes it.
TEST_F(Handshake, ASendTheRunningBusRefusesFailsTheCommitThatWaitedForIt)
{
    ICDMessage* numbers = bench.iface.message("Numbers");
    ICDMessage* text = bench.iface.message("Text");
    ASSERT_TRUE(numbers && text);
    bench.driver.failSendsOf(static_cast<int>(numbers->getId()));
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("7")));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(owner.handshake.commit(bench.handler()), KxCommitHandshake::PER_FAILED_MESSAGE);
    ::testing::internal::GetCapturedStderr();  // "failed to send Numbers [event ...]"
    EXPECT_EQ(bench.handler()->getBusErrorNotitication(), "Failed on commit messages (Numbers)");
    EXPECT_EQ(numbers->getMsgSendFailed(), 1);
    EXPECT_EQ(numbers->getMsgSent(), 0);

    ASSERT_TRUE(text->getMessageField(0)->set(std::string("bye")));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(owner.handshake.commit(bench.handler()), KxCommitHandshake::PER_FAILED_MESSAGE);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text->getMsgSent(), 1);
    EXPECT_EQ(numbers->getMsgSendFailed(), 2);

    // Taken at last, with nothing set in between: the value goes out.
    bench.driver.takeSendsOf(static_cast<int>(numbers->getId()));
    const std::size_t before = bench.driver.sent().size();
    EXPECT_EQ(owner.handshake.commit(bench.handler()), 0);
    EXPECT_EQ(numbers->getMsgSent(), 1);
    EXPECT_TRUE(numbersSentSince(bench, before, numbers->getId()));
    EXPECT_EQ(numbers->getMessageField(0)->get(), "7");
    // Sent: nothing is owed any more.
    EXPECT_EQ(owner.handshake.commit(bench.handler()), 0);
    EXPECT_EQ(numbers->getMsgSent(), 1);
}

TEST_F(Handshake, AFenceDeliveredBeforeTheWaitStillEndsIt)
{
    KxCommitHandshake::setFenceTimeout(std::chrono::seconds(60));
    const std::uint64_t fence = owner.handshake.raiseFence(bench.handler());
    // The dispatcher delivers the fence before anybody waits for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (owner.handshake.fencesDelivered() < fence && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(owner.handshake.fencesDelivered(), fence);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(owner.handshake.waitForFence(fence));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// A fence raised by somebody else (a script may raise any event) is not
// taken for the fence of a commit still to come.
TEST_F(Handshake, AFenceRaisedElsewhereIsNotCounted)
{
    bench.handler()->sendICDEvent(ICD_EVENT_COMMITSYNC);
    ASSERT_TRUE(bench.drain());
    EXPECT_EQ(owner.handshake.fencesDelivered(), 0u);
    const std::uint64_t fence = owner.handshake.raiseFence(bench.handler());
    EXPECT_TRUE(owner.handshake.waitForFence(fence));
    EXPECT_EQ(owner.handshake.fencesDelivered(), 1u);
}

// A commit waits while a fence that is not its own is delivered ahead of its
// work, held behind a second delivery: the fence of another thread's commit,
// or one that a script raised. It returns only after its own fence, with its
// value sent.
TEST_F(Handshake, AFenceNotItsOwnDoesNotEndTheWait)
{
    ICDMessage* numbers = bench.iface.message("Numbers");
    ASSERT_NE(numbers, nullptr);
    for (const bool otherCommit : {true, false}) {
        SCOPED_TRACE(otherCommit ? "another commit's fence" : "a fence raised by a script");
        DispatcherHold first(bench.handler(), 9001), second(bench.handler(), 9002);
        ASSERT_TRUE(first.queue());
        auto commit = [&] { return owner.handshake.commit(bench.handler()); };
        std::future<int> other;
        if (otherCommit) {
            other = std::async(std::launch::async, commit);
            ASSERT_TRUE(queued(bench.handler(), 3));  // commit, transmit cycle, fence
        } else {
            bench.handler()->sendICDEvent(ICD_EVENT_COMMITSYNC);
        }
        ASSERT_TRUE(second.queue(false));
        const std::size_t before = bench.driver.sent().size();
        ASSERT_TRUE(numbers->getMessageField(0)->set(std::string(otherCommit ? "11" : "12")));
        const std::size_t ahead = bench.handler()->waitingCount();
        auto mine = std::async(std::launch::async, commit);
        ASSERT_TRUE(queued(bench.handler(), ahead + 3));

        first.release();  // the fence ahead is delivered, then the dispatcher holds again
        if (otherCommit) {
            ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(other.get(), 0);
        }
        EXPECT_EQ(mine.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
            << "the commit returned before its own fence";
        if (!otherCommit) {  // (the other commit packs and sends the value too)
            EXPECT_FALSE(numbersSentSince(bench, before, numbers->getId()));
        }
        second.release();
        ASSERT_EQ(mine.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(mine.get(), 0);
        EXPECT_TRUE(numbersSentSince(bench, before, numbers->getId()));
    }
}

// A bus stop or start that empties the queue under a waiting commit, or a
// bus that stopped before the commit's transmit cycle ran: the fence still
// comes, but the commit answers "not started". Nothing of it is lost: once
// the bus runs again, the next commit sends the value.
TEST_F(Handshake, ACommitTheBusLeftUnsentAnswersNotStarted)
{
    ICDMessage* numbers = bench.iface.message("Numbers");
    ASSERT_NE(numbers, nullptr);
    enum class Stop { StoppedEvent, StartedEvent, BusOnly };
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {{"bus stopped: the queue is emptied", Stop::StoppedEvent},
                 {"bus started: the queue is emptied", Stop::StartedEvent},
                 {"the bus stopped before the transmit cycle", Stop::BusOnly}};
    int value = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::to_string(++value);
        const std::size_t before = bench.driver.sent().size();
        {
            DispatcherHold hold(bench.handler(), 9001);
            ASSERT_TRUE(hold.queue());
            ASSERT_TRUE(numbers->getMessageField(0)->set(text));
            auto commit = std::async(std::launch::async, [&] { return owner.handshake.commit(bench.handler()); });
            ASSERT_TRUE(queued(bench.handler(), 3));
            if (c.stop == Stop::BusOnly) {
                bench.bus.stop();
            } else {
                bench.handler()->sendICDEvent(c.stop == Stop::StoppedEvent ? ICD_EVENT_ONBUSSTOPPED
                                                                           : ICD_EVENT_ONBUSSTARTED);
            }
            hold.release();
            ASSERT_EQ(commit.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(commit.get(), KxCommitHandshake::NOT_STARTED);
        }
        ASSERT_TRUE(bench.drain());
        EXPECT_FALSE(numbersSentSince(bench, before, numbers->getId()));
        // Started again: the next commit sends what the last one left.
        ASSERT_TRUE(bench.bus.start());
        EXPECT_EQ(owner.handshake.commit(bench.handler()), 0);
        ASSERT_TRUE(numbersSentSince(bench, before, numbers->getId()));
        EXPECT_EQ(numbers->getMessageField(0)->get(), text);
    }
}

// A stop that lands after the commit's transmit cycle sent its frame, but
// before the fence: the commit answers by what reached the bus, so 0; a
// stop before the cycle leaves the frame unsent and answers "not started"
// (above).
TEST_F(Handshake, ACommitWhoseFrameWentOutBeforeAStopAnswers0)
{
    ICDMessage* numbers = bench.iface.message("Numbers");
    ASSERT_NE(numbers, nullptr);
    // After the bus object sent the due messages of a transmit cycle, the
    // bus stops (as far as the handler knows).
    stub::RecordingObject stopper{"stopper", nullptr};
    std::atomic<bool> armed{true};
    stopper.reaction = [&](unsigned int event, unsigned long) {
        if (event == ICD_EVENT_SENDMESSAGES && armed.exchange(false))
            bench.handler()->countBusInterruption();
    };
    bench.handler()->registerUiObject(&stopper);
    const std::size_t before = bench.driver.sent().size();
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("33")));
    EXPECT_EQ(owner.handshake.commit(bench.handler()), 0);
    EXPECT_FALSE(armed.load());
    EXPECT_TRUE(numbersSentSince(bench, before, numbers->getId()));
    bench.handler()->unregisterUiObject(&stopper);
}

TEST_F(Handshake, CommitsRacingBusStartsAndStopsAllReturn)
{
    // Bus started and stopped empty the queue; the fences survive it, so no
    // commit waits until the time-out: each answers at once, 0 or, when the
    // queue was emptied under it, "not started".
    KxCommitHandshake::setFenceTimeout(std::chrono::seconds(30));
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done.load()) {
            bench.handler()->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
            bench.handler()->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
            std::this_thread::yield();
        }
    });
    std::vector<int> results;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) results.push_back(owner.handshake.commit(bench.handler()));
    const auto took = std::chrono::steady_clock::now() - started;
    done.store(true);
    flusher.join();
    for (int result : results) EXPECT_TRUE(result == 0 || result == KxCommitHandshake::NOT_STARTED) << result;
    EXPECT_LT(took, std::chrono::seconds(25)) << "a commit waited for a fence that never came";
}

TEST_F(Handshake, UnregisteredOwnerGivesUpAfterTheTimeOutWithOneLine)
{
    KxCommitHandshake::setFenceTimeout(std::chrono::milliseconds(200));
    KxCommitHandshake orphan;  // no fence ever reaches it
    testing::internal::CaptureStderr();
    EXPECT_EQ(orphan.commit(bench.handler()), KxCommitHandshake::NOT_STARTED);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Commit on " + bench.handler()->getName() +
                       ": no fence within 200 ms, commit not confirmed\n");
    EXPECT_EQ(orphan.commit(nullptr), KxCommitHandshake::NOT_STARTED);
}

namespace {

// A field whose packing runs a test's code, inside the conversion of its
// message, on the thread that commits.
class CallingField : public ICDNumericMessageField<int> {
public:
    explicit CallingField(const std::string& name) : ICDNumericMessageField<int>(0, 8, name, 0, 100, 1, 0, false) {}
    bool pack(ICDRawData* target) override {
        if (onPack) onPack();
        return ICDNumericMessageField<int>::pack(target);
    }
    std::function<void()> onPack;
};

// The handshake fixture with one more transmit message, "Nested", whose one
// field runs a test's code while it packs. The message joins the handler
// before the bus starts, as a description's messages do.
class HandshakeNested : public Handshake {
protected:
    void SetUp() override {
        message = new ICDMessage(70, "Nested", 8, false, false);
        field = new CallingField("n");
        ASSERT_TRUE(message->addMessageField(field));
        ASSERT_TRUE(bench.handler()->addMessage(message));
        Handshake::SetUp();
    }
    ICDMessage* message = nullptr;
    CallingField* field = nullptr;
};

}  // namespace

// A commit made where it would wait for itself is refused at once with a
// line naming the call and the thread, and sends nothing: on the handler's
// own dispatcher thread (a consumer, a driver's send callback), and inside
// a conversion of one of its messages on the committing thread.
TEST_F(HandshakeNested, ACommitThatWouldWaitForItselfIsRefusedAtOnce)
{
    KxCommitHandshake::setFenceTimeout(std::chrono::seconds(30));
    const std::string name = bench.handler()->getName();
    constexpr unsigned int kMarker = 9997;

    struct Case {
        const char* where;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"dispatcher", "Commit on " + name +
                           " refused: called on the handler's own dispatcher thread, which the commit would "
                           "wait for\n"},
        {"conversion", "Commit on " + name +
                           " refused: called inside a conversion of message Nested, which the commit would "
                           "wait for\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::atomic<int> result{-1};
        std::chrono::steady_clock::duration took{};
        const auto commitHere = [&] {
            const auto started = std::chrono::steady_clock::now();
            result.store(owner.handshake.commit(bench.handler()));
            took = std::chrono::steady_clock::now() - started;
        };
        const std::size_t sentBefore = bench.driver.sent().size();
        ::testing::internal::CaptureStderr();
        if (std::string(c.where) == "dispatcher") {
            // A consumer of its own, given its reaction before it joins the
            // tree: the dispatcher never reads a reaction the test changes.
            stub::RecordingObject committer{"committer", nullptr};
            committer.reaction = [&](unsigned int event, unsigned long) {
                if (event == kMarker) commitHere();
            };
            bench.handler()->registerUiObject(&committer);
            bench.handler()->sendICDEvent(kMarker);
            const bool delivered = bench.waitForEvent(kMarker) && bench.drain();
            bench.handler()->unregisterUiObject(&committer);
            ASSERT_TRUE(delivered);
        } else {
            field->onPack = commitHere;
            ASSERT_TRUE(field->set(std::string("9")));
            EXPECT_TRUE(message->commitSingleField(field));
            field->onPack = nullptr;
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.load(), KxCommitHandshake::NOT_STARTED);
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(bench.driver.sent().size(), sentBefore);
    }
}

// A consumer that commits on every event it takes is refused every time,
// told once: the refusals that follow are counted, and the count told when
// the bus stops.
TEST_F(HandshakeNested, ARepeatedRefusalIsToldOnceAndCountedUntilTheStop)
{
    constexpr unsigned int kMarker = 9995;
    const std::string name = bench.handler()->getName();
    std::atomic<int> refused{0};
    stub::RecordingObject committer{"committer", nullptr};
    committer.reaction = [&](unsigned int event, unsigned long) {
        if (event == kMarker && owner.handshake.commit(bench.handler()) == KxCommitHandshake::NOT_STARTED)
            ++refused;
    };
    bench.handler()->registerUiObject(&committer);
    const std::size_t markers = bench.eventCount(kMarker);
    const std::size_t stops = bench.eventCount(ICD_EVENT_ONBUSSTOPPED);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 9; ++i) bench.handler()->sendICDEvent(kMarker);
    // (A stop empties the queue: it goes once the markers were delivered.)
    bool delivered = bench.waitForEvent(kMarker, markers + 9);
    bench.handler()->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    delivered = delivered && bench.waitForEvent(ICD_EVENT_ONBUSSTOPPED, stops + 1) && bench.drain();
    bench.handler()->unregisterUiObject(&committer);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(refused.load(), 9);
    EXPECT_EQ(err, "Commit on " + name +
                       " refused: called on the handler's own dispatcher thread, which the commit would wait for\n"
                       "Commit on " + name +
                       " refused 8 more times, told once (called on the handler's own dispatcher thread)\n");
}

// The dispatcher is busy past the time-out with work queued before the
// commit's fence (a slow transcoder, say): the commit says so once and
// waits on, and answers 0 when its values went out.
TEST_F(Handshake, ACommitBehindASlowDeliveryAnswersWhatWasSent)
{
    KxCommitHandshake::setFenceTimeout(std::chrono::milliseconds(300));
    ICDMessage* numbers = bench.iface.message("Numbers");
    DispatcherHold hold(bench.handler(), 9996);
    ASSERT_TRUE(hold.queue());
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("12")));
    const std::size_t before = bench.driver.sent().size();
    const auto started = std::chrono::steady_clock::now();
    std::thread releaser([&] {
        // Past the first bound (300 ms), well within the whole (1800 ms).
        std::this_thread::sleep_until(started + std::chrono::milliseconds(700));
        hold.release();
    });
    ::testing::internal::CaptureStderr();
    const int result = owner.handshake.commit(bench.handler());
    const std::string err = ::testing::internal::GetCapturedStderr();
    releaser.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(numbersSentSince(bench, before, numbers->getId()));
    EXPECT_EQ(err, "Commit on " + bench.handler()->getName() +
                       ": no fence within 300 ms, the handler is busy; waiting up to 1800 ms\n");
}

// Still busy at the end of the whole bound: the commit gives up with one
// line, and when its fence comes after all, one more line tells that its
// values reached the bus.
TEST_F(Handshake, ACommitThatGaveUpTellsWhatBecameOfItWhenItKnows)
{
    KxCommitHandshake::setFenceTimeout(std::chrono::milliseconds(100));
    ICDMessage* numbers = bench.iface.message("Numbers");
    DispatcherHold hold(bench.handler(), 9996);
    ASSERT_TRUE(hold.queue());
    ASSERT_TRUE(numbers->getMessageField(0)->set(std::string("13")));
    const std::size_t before = bench.driver.sent().size();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(owner.handshake.commit(bench.handler()), KxCommitHandshake::NOT_STARTED);
    hold.release();
    const bool drained = bench.drain();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(drained);
    EXPECT_TRUE(numbersSentSince(bench, before, numbers->getId()));
    const std::string head = "Commit on " + bench.handler()->getName() + ": ";
    const std::string busy = head + "no fence within 100 ms, the handler is busy; waiting up to 600 ms\n";
    const std::string gaveUp = head + "no fence within 600 ms, commit not confirmed\n";
    const std::string late = head + "the commit not confirmed came through ";
    ASSERT_EQ(err.compare(0, busy.size() + gaveUp.size(), busy + gaveUp), 0) << err;
    const std::string rest = err.substr(busy.size() + gaveUp.size());
    EXPECT_EQ(rest.compare(0, late.size(), late), 0) << rest;
    const std::string tail = " ms after it began; its values reached the bus\n";
    ASSERT_GE(rest.size(), tail.size());
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << rest;
}
