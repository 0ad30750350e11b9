// Telling a failure once and counting it after, and handing a failure's
// reason to whoever tells it.
#include "ICDFailureTally.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ICDFailureReason.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Each failure is told the first time; the same one again is counted; the
// counts come in the order the failures were first told, and afterwards
// every failure is new again.
TEST(FailureTally, TellsEachFailureOnceAndItsCountLater) {
    ICDFailureTally tally;
    CaptureStderr();
    EXPECT_TRUE(tally.tell("b", "B failed", {"B failed ", " more times"}));
    EXPECT_TRUE(tally.tell("a", "A failed", {"A failed ", " more times"}));
    EXPECT_TRUE(tally.tell("c", "C failed", {"C failed ", " more times"}));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(tally.tell("a", "A failed", {"A failed ", " more times"}));
    EXPECT_FALSE(tally.tell("b", "B failed", {"B failed ", " more times"}));
    EXPECT_EQ(tally.untold("a"), 3u);
    EXPECT_EQ(GetCapturedStderr(), "B failed\nA failed\nC failed\n");

    CaptureStderr();
    tally.tellCounts();
    EXPECT_EQ(GetCapturedStderr(), "B failed 1 more times\nA failed 3 more times\n");
    CaptureStderr();
    EXPECT_TRUE(tally.tell("a", "A failed", {"A failed ", " more times"}));
    tally.tellCounts();
    EXPECT_EQ(GetCapturedStderr(), "A failed\n");
}

// Counts told keeping the failures told: each count starts afresh, and the
// failure is never told whole again.
TEST(FailureTally, CountsToldKeepingTheFailuresToldNeverTellThemWholeAgain) {
    ICDFailureTally tally;
    CaptureStderr();
    EXPECT_TRUE(tally.tell("a", "A failed", {"A failed ", " more times"}));
    EXPECT_FALSE(tally.tell("a", "A failed", {"A failed ", " more times"}));
    tally.tellCountsKeepingTold();
    tally.tellCountsKeepingTold();  // nothing counted since
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(tally.tell("a", "A failed", {"A failed ", " more times"}));
    tally.tellCounts();
    EXPECT_EQ(GetCapturedStderr(), "A failed\nA failed 1 more times\nA failed 2 more times\n");
}

// However many kinds of failure come, the tally keeps a bounded number; the
// kinds beyond are counted on one line.
TEST(FailureTally, KeepsABoundedNumberOfKinds) {
    ICDFailureTally tally;
    CaptureStderr();
    const std::size_t kinds = ICDFailureTally::kKeys + 10;
    for (std::size_t i = 0; i < kinds; ++i)
        tally.tell(std::to_string(i), "failed " + std::to_string(i), {"failed " + std::to_string(i) + " ", ""});
    const std::string told = GetCapturedStderr();
    EXPECT_EQ(told.find("failed " + std::to_string(ICDFailureTally::kKeys) + "\n"), std::string::npos);
    EXPECT_NE(told.find("failed " + std::to_string(ICDFailureTally::kKeys - 1) + "\n"), std::string::npos);
    CaptureStderr();
    tally.tellCounts();
    EXPECT_EQ(GetCapturedStderr(), "10 more failures of other kinds were counted and not told\n");
}

// Threads telling the same failure at once: it is told once, and every
// other one is counted.
TEST(FailureTally, ThreadsShareOneCount) {
    ICDFailureTally tally;
    CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) tally.tell("same", "failed", {"failed ", " more times"});
        });
    for (auto& thread : threads) thread.join();
    tally.tellCounts();
    EXPECT_EQ(GetCapturedStderr(), "failed\nfailed 999 more times\n");
}

// A reason goes to the innermost listener of its own thread; with none, it
// is a line of its own.
TEST(FailureReason, GoesToTheInnermostListenerOfItsThread) {
    ICDFailureReason::Listener outer;
    ICDFailureReason::give("outer's");
    {
        ICDFailureReason::Listener inner;
        ICDFailureReason::give("inner's");
        EXPECT_EQ(inner.take(), "inner's");
        EXPECT_EQ(inner.take(), "");
    }
    CaptureStderr();
    std::thread([] {
        EXPECT_FALSE(ICDFailureReason::listened());
        ICDFailureReason::give("nobody's");
    }).join();
    EXPECT_EQ(GetCapturedStderr(), "ERROR:: nobody's\n");
    EXPECT_EQ(outer.take(), "outer's");
}
