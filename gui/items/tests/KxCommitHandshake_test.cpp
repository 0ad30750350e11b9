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
    EXPECT_EQ(fence, 1u);
    EXPECT_TRUE(owner.handshake.waitForFence(fence));
    EXPECT_EQ(owner.handshake.fencesDelivered(), 1u);
}

// Two threads commit on one interface. The first commit's fence is delivered
// while the second commit's events still wait behind a held delivery: the
// second commit goes on waiting, as nothing of it is packed or sent yet.
TEST_F(Handshake, AnotherCommitsFenceDoesNotEndTheWait)
{
    constexpr unsigned int kHoldFirst = 9001, kHoldSecond = 9002;  // nobody else takes them
    stub::Gate firstHeld, first, second;
    stub::RecordingObject holder("holder", nullptr);
    holder.reaction = [&](unsigned int event, unsigned long) {
        if (event == kHoldFirst) {
            firstHeld.open();
            first.wait(std::chrono::seconds(30));
        }
        if (event == kHoldSecond) second.wait(std::chrono::seconds(30));
    };
    bench.handler()->registerUiObject(&holder);
    // However the test ends, the held deliveries go on and the holder leaves.
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } release{[&] {
        first.open();
        second.open();
        bench.handler()->unregisterUiObject(&holder);
    }};
    const auto queued = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bench.handler()->waitingCount() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return bench.handler()->waitingCount() >= count;
    };
    bench.handler()->sendICDEvent(kHoldFirst);
    ASSERT_TRUE(firstHeld.wait());
    auto commit = [&] { return owner.handshake.commit(bench.handler()); };
    auto a = std::async(std::launch::async, commit);
    ASSERT_TRUE(queued(3));  // commit, transmit cycle, fence
    bench.handler()->sendICDEvent(kHoldSecond);
    auto b = std::async(std::launch::async, commit);
    ASSERT_TRUE(queued(7));

    first.open();
    ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the second commit returned before its own fence";
    second.open();
    ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(b.get(), 0);
}

TEST_F(Handshake, CommitsRacingBusStartsAndStopsAllReturn)
{
    // Bus started and stopped empty the queue; the fences must survive it.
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
    for (int i = 0; i < 200; ++i) results.push_back(owner.handshake.commit(bench.handler()));
    done.store(true);
    flusher.join();
    for (int result : results) EXPECT_NE(result, KxCommitHandshake::NOT_STARTED);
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
