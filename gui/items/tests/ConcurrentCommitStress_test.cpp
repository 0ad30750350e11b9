// Threads committing transmit messages of one interface over the replay
// driver, each a counter of its own, the way a bench plays several peers from
// threads of their own. What reaches the driver's output file is checked
// against what the threads were told:
//  - through the commit handshake (what a script's interface.commit() does:
//    commit, transmit cycle and fence, then the wait), every commit that
//    returned success is in the output, in order, and nothing sent after a
//    commit returned is older than it;
//  - through a commit of the thread's own field followed by a transmit cycle
//    raised without waiting (what automations and script plug-ins do), the
//    thread commits bursts of values, each ended by a wait until a transmit
//    cycle has taken the message; a later commit may overtake an earlier one
//    before it is sent, but the last value of every burst reaches the
//    output, the values sent never go back, and nothing is sent that was not
//    committed.
// Two or eight threads own a message each, or two threads share one message
// with a counter each.
//
// Each case runs for 2 seconds; COMMIT_STRESS_SECONDS sets another duration.
// The figures (commits, values sent, values lost) are printed on standard
// output. Without Qt, so that ThreadSanitizer runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoundInterface.h"
#include "FenceOwner.h"
#include "PennarkLibrary.h"
#include "TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOwnMessages = 8;  // M0 .. M7, one thread each
constexpr int kShared = kOwnMessages;  // owner byte of the message "Shared"
constexpr std::size_t kRecordSize = 9;  // owner byte, two 32-bit counters, little endian
constexpr std::uint32_t kBurst = 16;    // commits between two waits, single-field way

std::chrono::milliseconds stressDuration() {
    const char* seconds = std::getenv("COMMIT_STRESS_SECONDS");
    const int value = seconds ? std::atoi(seconds) : 0;
    return std::chrono::seconds(value > 0 ? value : 2);
}

// Eight messages of one owner each and one shared message; all of the same
// length, so the output (the bytes sent, back to back) is a row of records.
std::string description() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<drevik name=\"Stress\" version=\"1.0\">\n"
        "  <lowlevel>\n"
        "    <config input=\"./replay.txt\" output=\"./sent.bin\"/>\n"
        "  </lowlevel>\n"
        "  <hilevel>\n";
    for (int owner = 0; owner <= kShared; ++owner) {
        const std::string name = owner == kShared ? "Shared" : "M" + std::to_string(owner);
        xml += "    <message name=\"" + name + "\" id=\"" + std::to_string(100 + owner) +
               "\" width=\"72\" iotype=\"tx\">\n"
               "      <field name=\"owner\" type=\"uint\" offset=\"0\" width=\"8\" default=\"" +
               std::to_string(owner) +
               "\"/>\n"
               "      <field name=\"c0\" type=\"uint\" offset=\"8\" width=\"32\"/>\n"
               "      <field name=\"c1\" type=\"uint\" offset=\"40\" width=\"32\"/>\n"
               "    </message>\n";
    }
    return xml + "  </hilevel>\n</drevik>\n";
}

enum class Way { Handshake, SingleField };

struct Case {
    const char* name;
    Way way;
    int threads;
    bool shared;  // two threads, one counter each of the message "Shared"
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One committing thread: its counter and what it was told.
struct Committer {
    int owner = 0;    // owner byte of its message
    int counter = 0;  // 0: c0, 1: c1
    ICDMessage* message = nullptr;
    ICDGenericMessageField* field = nullptr;
    std::vector<std::uint32_t> committed;  // values whose commit returned success, in order
    std::vector<std::uint32_t> checkpoints;  // values that must reach the output
    // Handshake: the output's size when each commit returned.
    std::vector<std::uintmax_t> outputAtReturn;
    int failures = 0;
    bool stuck = false;
};

// A sent record: its offset in the output and its two counters.
struct Record {
    std::size_t offset;
    std::uint32_t counter[2];
};

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The records of the output by owner byte.
std::map<int, std::vector<Record>> recordsByOwner(const std::string& output) {
    std::map<int, std::vector<Record>> records;
    for (std::size_t at = 0; at + kRecordSize <= output.size(); at += kRecordSize)
        records[static_cast<unsigned char>(output[at])].push_back(
            {at, {littleEndian32(output, at + 1), littleEndian32(output, at + 5)}});
    return records;
}

class ConcurrentCommitStress : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.resolve());
        driver = library.create();
        ASSERT_NE(driver, nullptr);
        bound = std::make_unique<BoundInterface>(driver);
        const std::string path = folder.write("stress.xml", description());
        folder.write("replay.txt", "# nothing is received\n");
        std::string errors;
        ASSERT_TRUE(bound->readDescription(path, &errors)) << errors;
        ASSERT_TRUE(bound->configureDriver(path));
        ASSERT_TRUE(bound->bind());
        bound->handler()->registerUiObject(&owner);
        // Started as the interface item starts a bus: the handler commits
        // the initial values when it takes the start, and the start waits for
        // the handshake's own fence behind it.
        ASSERT_TRUE(bound->bus.start());
        bound->handler()->raiseICDEvent(ICD_EVENT_ONBUSSTARTED);
        ASSERT_TRUE(owner.handshake.waitForFence(owner.handshake.raiseFence(bound->handler())));
    }
    void TearDown() override {
        if (bound) {
            bound->handler()->unregisterUiObject(&owner);
            if (driver) {
                bound->release();
                library.destroy(driver);
            }
            bound.reset();
        }
    }

    std::vector<Committer> committers(const Case& c) {
        std::vector<Committer> all(c.threads);
        for (int i = 0; i < c.threads; ++i) {
            Committer& one = all[i];
            one.owner = c.shared ? kShared : i;
            one.counter = c.shared ? i : 0;
            one.message = bound->message(c.shared ? "Shared" : "M" + std::to_string(i));
            if (one.message)
                one.field = one.message->findMessageField(one.counter == 0 ? "c0" : "c1");
        }
        return all;
    }

    // Commits 1, 2, 3, ... until the deadline.
    void commitThrough(Way way, bool shared, Committer& c, Clock::time_point end) {
        const std::string output = folder.file("sent.bin");
        for (std::uint32_t value = 1; Clock::now() < end && !c.stuck; ++value) {
            if (!c.field->set(value)) {
                ++c.failures;
                continue;
            }
            if (way == Way::Handshake) {
                if (owner.handshake.commit(bound->handler()) != 0) {
                    ++c.failures;
                    continue;
                }
                c.committed.push_back(value);
                c.checkpoints.push_back(value);
                if (shared) {
                    std::error_code error;
                    c.outputAtReturn.push_back(std::filesystem::file_size(output, error));
                }
                continue;
            }
            if (!c.message->commitSingleField(c.field)) {
                ++c.failures;
                continue;
            }
            c.committed.push_back(value);
            bound->handler()->sendICDEvent(ICD_EVENT_SENDMESSAGES);
            if (value % kBurst == 0) waitUntilTaken(c);
        }
        if (way == Way::SingleField && !c.committed.empty() && c.checkpoints.back() != c.committed.back())
            waitUntilTaken(c);
    }

    // The burst's last commit is taken by a transmit cycle once its message is
    // no longer due: that cycle sends it.
    void waitUntilTaken(Committer& c) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (c.message->isRequested()) {
            if (Clock::now() > deadline) {
                c.stuck = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        c.checkpoints.push_back(c.committed.back());
    }

    PennarkLibrary library;
    TempFolder folder;
    GenericDriver* driver = nullptr;
    std::unique_ptr<BoundInterface> bound;
    FenceOwner owner;
};

TEST_P(ConcurrentCommitStress, EveryCommitReachesTheOutputInOrder) {
    const Case c = GetParam();
    std::vector<Committer> all = committers(c);
    for (const Committer& one : all) ASSERT_NE(one.field, nullptr);

    const auto end = Clock::now() + stressDuration();
    std::vector<std::thread> threads;
    for (Committer& one : all)
        threads.emplace_back([&, one = &one] { commitThrough(c.way, c.shared, *one, end); });
    for (std::thread& t : threads) t.join();
    // Whatever is still due goes out, then the bus stops and the driver closes
    // its output.
    bound->handler()->raiseICDEvent(ICD_EVENT_SENDMESSAGES);
    ASSERT_TRUE(owner.handshake.waitForFence(owner.handshake.raiseFence(bound->handler())));
    bound->handler()->unregisterUiObject(&owner);
    ASSERT_TRUE(bound->release());
    ASSERT_EQ(library.destroy(driver), 0);
    driver = nullptr;

    const std::string output = TempFolder::read(folder.file("sent.bin"));
    ASSERT_EQ(output.size() % kRecordSize, 0u);
    const auto records = recordsByOwner(output);
    std::size_t commits = 0, sent = 0, lost = 0;
    for (const Committer& one : all) {
        SCOPED_TRACE("owner " + std::to_string(one.owner) + " counter " + std::to_string(one.counter));
        EXPECT_FALSE(one.stuck) << "a committed value stayed due for 30 s";
        EXPECT_EQ(one.failures, 0);
        ASSERT_FALSE(one.committed.empty());
        const auto mine = records.find(one.owner);
        ASSERT_NE(mine, records.end()) << "nothing sent";
        // The values sent, repeats left out: they never go back, and each
        // was committed.
        std::vector<std::uint32_t> values;
        for (const Record& r : mine->second) {
            const std::uint32_t v = r.counter[one.counter];
            if (v == 0) continue;  // the other thread's record before this one committed
            if (!values.empty() && v == values.back()) continue;
            EXPECT_GT(v, values.empty() ? 0u : values.back()) << "an older value sent after a newer one";
            values.push_back(v);
        }
        for (std::uint32_t v : values)
            EXPECT_TRUE(std::binary_search(one.committed.begin(), one.committed.end(), v))
                << v << " sent but never committed";
        std::size_t lostHere = 0;
        for (std::uint32_t v : one.checkpoints) {
            if (std::binary_search(values.begin(), values.end(), v))
                continue;
            if (lostHere++ == 0)
                ADD_FAILURE() << v << " was committed and never sent (the first of those lost)";
        }
        lost += lostHere;
        EXPECT_EQ(values.empty() ? 0u : values.back(), one.committed.back()) << "the last commit was not sent";
        // Nothing sent after a commit returned is older than it: the records
        // in output order against the commits in the order they returned.
        std::size_t returned = 0;
        for (const Record& r : mine->second) {
            while (returned < one.outputAtReturn.size() && one.outputAtReturn[returned] <= r.offset) ++returned;
            if (returned > 0 && r.counter[one.counter] < one.committed[returned - 1]) {
                ADD_FAILURE() << r.counter[one.counter] << " sent after the commit of "
                              << one.committed[returned - 1] << " returned";
                break;
            }
        }
        commits += one.committed.size();
        sent += values.size();
    }
    EXPECT_EQ(lost, 0u) << "committed values that never reached the output";
    std::printf("[stress] %s: %d threads, %zu commits, %zu values sent, %zu lost\n", c.name, c.threads, commits,
                sent, lost);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ConcurrentCommitStress,
    ::testing::Values(Case{"HandshakeTwoThreads", Way::Handshake, 2, false},
                      Case{"HandshakeEightThreads", Way::Handshake, 8, false},
                      Case{"HandshakeSharedMessage", Way::Handshake, 2, true},
                      Case{"SingleFieldTwoThreads", Way::SingleField, 2, false},
                      Case{"SingleFieldEightThreads", Way::SingleField, 8, false},
                      Case{"SingleFieldSharedMessage", Way::SingleField, 2, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
