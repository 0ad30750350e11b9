// Commits through the handshake while something else gets in their way, each
// answer checked against the replay driver's output file: every commit that
// answered 0 is in the output, in order, and was there before the commit
// returned; commits that answered 2 (not started) are not counted.
//  - one thread commits while another stops the bus, waits 50 ms and starts
//    it again, every 100 ms (a stop empties the handler's queue);
//  - one thread commits while another raises a fence (7000) every
//    millisecond, as a script may;
//  - threads commit while the interface is shut down under them, as at the
//    end of a run with daemon threads still committing.
//
// Each case runs for 2 seconds; COMMIT_STRESS_SECONDS sets another duration.
// The figures are printed on standard output.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <thread>
#include <vector>

#include "CountingBench.h"

namespace {

using counting::Clock;
using counting::CountingBench;
using counting::Ledger;
using counting::Tally;

std::chrono::seconds duration() { return counting::stressDuration("COMMIT_STRESS_SECONDS", 2); }

enum class Disturbance { StopAndStart, ForeignFences };

struct Case {
    const char* name;
    Disturbance disturbance;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommitInterruptionStress : public ::testing::TestWithParam<Case> {};

// What gets in the way of the committing thread until `done`.
void disturb(CountingBench& bench, Disturbance disturbance, const std::atomic<bool>& done) {
    using std::chrono::milliseconds;
    while (!done.load()) {
        if (disturbance == Disturbance::ForeignFences) {
            bench.handler()->sendICDEvent(ICD_EVENT_COMMITSYNC);
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        bench.stop();
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_TRUE(bench.start());
        std::this_thread::sleep_for(milliseconds(50));
    }
}

}  // namespace

TEST_P(CommitInterruptionStress, EveryCommitThatAnsweredZeroWasSentBeforeItReturned) {
    const Case c = GetParam();
    PennarkLibrary library;
    ASSERT_TRUE(library.resolve());
    TempFolder folder;
    CountingBench bench(library, folder, "bench", 1);
    ASSERT_TRUE(bench.setUp());
    // A plug-in whose stop takes a moment: transmit cycles meanwhile find the
    // bus stopped before the handler hears of the stop.
    bench.pluginStop = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };

    const auto end = Clock::now() + duration();
    std::atomic<bool> done{false};
    Ledger ledger;
    std::thread committer([&] {
        bench.commitCounting(0, ledger, [&] { return Clock::now() < end; });
        done.store(true);
    });
    std::thread disturber([&] { disturb(bench, c.disturbance, done); });
    committer.join();
    disturber.join();

    const Tally tally = counting::check(bench.finish(), ledger);
    EXPECT_GT(tally.confirmed, 0u);
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.early, 0u);
    if (c.disturbance == Disturbance::StopAndStart) {
        EXPECT_GT(tally.notStarted, 0u) << "the commits never met a stopped bus";
    }
    std::printf("[stress] %s: commits answered 0 %zu, sent %zu, lost %zu, sent only after returning %zu; "
                "answered 2 %zu\n",
                c.name, tally.confirmed, tally.sent, tally.lost, tally.early, tally.notStarted);
}

INSTANTIATE_TEST_SUITE_P(Disturbances, CommitInterruptionStress,
                         ::testing::Values(Case{"StopAndStart", Disturbance::StopAndStart},
                                           Case{"ForeignFences", Disturbance::ForeignFences}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Threads commit on messages of their own; the interface is shut down under
// them (the bus stops, as the window stops every interface at the end of a
// run) and they go on committing a little while before they end. Several
// rounds, each on a fresh interface, so that the stop meets commits on
// their way.
TEST(CommitAtShutdown, EveryCommitThatAnsweredZeroWasSent) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    PennarkLibrary library;
    ASSERT_TRUE(library.resolve());
    TempFolder folder;
    const auto perRound = std::chrono::duration_cast<Clock::duration>(duration()) / kRounds;
    Tally total;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        CountingBench bench(library, folder, "round" + std::to_string(round), kThreads);
        ASSERT_TRUE(bench.setUp());
        std::atomic<bool> halt{false};
        std::vector<Ledger> ledgers(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] { bench.commitCounting(i, ledgers[i], [&] { return !halt.load(); }); });
        std::this_thread::sleep_for(perRound);
        bench.stop();
        // The threads go on past the stop, as daemon threads do.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        halt.store(true);
        for (std::thread& t : threads) t.join();
        const std::string output = bench.finish();
        for (const Ledger& ledger : ledgers) total += counting::check(output, ledger);
    }
    EXPECT_GT(total.confirmed, 0u);
    EXPECT_EQ(total.lost, 0u);
    EXPECT_EQ(total.early, 0u);
    std::printf("[stress] shutdown: %d rounds of %d threads, commits answered 0 %zu, sent %zu, lost %zu; "
                "answered 2 %zu\n",
                kRounds, kThreads, total.confirmed, total.sent, total.lost, total.notStarted);
}
