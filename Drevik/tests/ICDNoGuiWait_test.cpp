/*
 * Checks that the no-wait mark belongs to one thread and survives nesting, and that a dispatcher's
 * delivering thread carries it while the queuing thread does not.
 */
#include "ICDNoGuiWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ICDUiEventDispatcher.h"

namespace {
// Tells, for each delivery, whether the delivering thread carried the mark.
class MarkProbe : public ICDUiEventDispatcher {
public:
    // Stops delivery here, while the promise and the override still exist for the delivering
    // thread to use.
    ~MarkProbe() { stopDispatcher(); }
    // A promise takes one value only, so a probe can be sent just one event.
    void processICDEvent(unsigned int) override { seen.set_value(ICDNoGuiWait::isMarked()); }
    std::promise<bool> seen;
};
}  // namespace

TEST(ICDNoGuiWait, DispatcherThreadsCarryTheMarkForTheirWholeLife) {
    MarkProbe probe;
    std::future<bool> marked = probe.seen.get_future();
    probe.pushICDEvent(1);
    ASSERT_EQ(marked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(marked.get());
    // The thread that queued the event is not marked.
    EXPECT_FALSE(ICDNoGuiWait::isMarked());
}

TEST(ICDNoGuiWait, MarksNestAndBelongToOneThread) {
    EXPECT_FALSE(ICDNoGuiWait::isMarked());
    {
        const ICDNoGuiWait outer;
        {
            const ICDNoGuiWait inner;
            EXPECT_TRUE(ICDNoGuiWait::isMarked());
        }
        EXPECT_TRUE(ICDNoGuiWait::isMarked());
        // Starts as true so that the check passes only if the thread really wrote false.
        bool otherThread = true;
        std::thread([&] { otherThread = ICDNoGuiWait::isMarked(); }).join();
        EXPECT_FALSE(otherThread);
    }
    EXPECT_FALSE(ICDNoGuiWait::isMarked());
}
