// A script sets a value and commits it while the bus is stopped: the commit
// answers 2, and the value goes out with the first commit after the next
// start, the very first start of the interface included. Every commit that
// answered 0 is in the replay driver's output file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CountingBench.h"

namespace {

using counting::CountingBench;
using counting::Ledger;

TEST(CommitBeforeStart, GoesOutWithTheFirstCommitAfterEachStart) {
    PennarkLibrary library;
    ASSERT_TRUE(library.resolve());
    TempFolder folder;
    CountingBench bench(library, folder, "early", 1);
    ASSERT_TRUE(bench.setUp(/*startBus=*/false));
    ICDGenericMessageField* counter = bench.bound().field("M0", "counter");
    ASSERT_NE(counter, nullptr);

    Ledger ledger;
    ledger.owner = 0;
    for (std::uint32_t value = 1; value <= 3; ++value) {
        SCOPED_TRACE("value " + std::to_string(value));
        ASSERT_TRUE(counter->set(value));
        EXPECT_EQ(bench.commit(), KxCommitHandshake::NOT_STARTED);
        ASSERT_TRUE(bench.start());
        ASSERT_EQ(bench.commit(), 0);
        ledger.confirmed.push_back(value);
        ledger.outputAtReturn.push_back(std::filesystem::file_size(folder.file("early.bin")));
        bench.stop();
    }
    const std::string output = bench.finish();
    EXPECT_EQ(counting::check(output, ledger).sent, 3u);
    EXPECT_EQ(output.size(), 3 * counting::kRecordSize) << "nothing but the three commits";
}

}  // namespace
