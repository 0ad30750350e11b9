/*
 * Checks the logger through its public interface, by writing real log files and reading them back.
 * The fixture gives each test an empty folder and a new logger; a test then sets a time tag
 * provider, starts a log, logs entries, stops, and compares the lines in the file. Providers that
 * return a fixed text make those lines predictable. The place of the master time tag is shared by
 * the whole process, so the tests that take it also delete the logger that holds it.
 */
#include "IGenericLoggerInterface.h"
#include "FullDiskFolder.h"
#include "HeldLogNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test and the logger under test.
class BusLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps two runs of the same test at the same time out of each other's
        // folder. An id can come back later, so SetUp also removes what an earlier run may have
        // left there.
        dir = fs::temp_directory_path() /
              (std::string("stavell_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        logger = CreateLogger(this);
        ASSERT_NE(logger, nullptr);
    }
    void TearDown() override {
        // Runs also after tests that stopped the log themselves or never got one started, so
        // stop() has to accept a logger without an open log. The logger itself is not deleted,
        // just as drivers leave theirs.
        logger->stop();
        fs::remove_all(dir);
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    // A file that cannot be opened gives an empty list. A last line without a line end still
    // counts as a line, so an entry cut short shows up in the comparison.
    static std::vector<std::string> lines(const std::string& file) {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    fs::path dir;
    IGenericLoggerInterface* logger = nullptr;
};

TEST_F(BusLoggerTest, WritesHeaderAndOneLinePerEntryInEachUnit) {
    logger->timeTagProvider = [](bool) { return std::string("T"); };
    logger->setDataHeader("Word 0 .. n");
    const std::string file = path("bus.log");
    ASSERT_TRUE(logger->start(3, file));
    EXPECT_TRUE(logger->isStarted());
    EXPECT_EQ(logger->getLevel(), 3);
    EXPECT_EQ(logger->getFileName(), file);

    unsigned char bytes[] = {0x0a, 0xff, 0x00};
    unsigned short words[] = {0x1234, 0x0005};
    unsigned int dwords[] = {0xdeadbeef, 0x1};
    // The element type sets the number of digits: 5 is written 0005 as a short, and 1 is written
    // 00000001 as an int.
    logger->logMessage(3, true, 17, bytes, 3);
    logger->logMessage(1, false, 2, words, 2);
    logger->logMessage(3, true, -1, dwords, 2);
    // A bare nullptr would fit all three overloads and not compile, so the cast picks the byte
    // one. With a count of 0 the entry is still written, and its data column is empty.
    logger->logMessage(3, false, 4, static_cast<unsigned char*>(nullptr), 0);
    logger->stop();
    EXPECT_FALSE(logger->isStarted());
    EXPECT_EQ(logger->getFileName(), "");

    const std::vector<std::string> expected = {
        "TimeTag\tDir\tId\tStatus\tWord 0 .. n",
        "T\tTX\t17\t3\t0A FF 00",
        "T\tRX\t2\t1\t1234 0005",
        "T\tTX\t-1\t3\tDEADBEEF 00000001",
        "T\tRX\t4\t3\t",
    };
    EXPECT_EQ(lines(file), expected);
}

TEST_F(BusLoggerTest, NothingIsLoggedAndNoTimeTagAskedWhenNotStarted) {
    std::atomic<int> calls{0};
    logger->timeTagProvider = [&](bool) { ++calls; return std::string("T"); };
    unsigned char byte = 1;
    // One entry comes before the start and one after the stop. Neither may reach the provider,
    // whose call count must stay 0: the started check has to come before the time tag is asked
    // for.
    logger->logMessage(3, true, 1, &byte, 1);

    const std::string file = path("bus.log");
    ASSERT_TRUE(logger->start(3, file));
    logger->stop();
    logger->logMessage(3, true, 1, &byte, 1);

    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(lines(file).size(), 1u);  // header only
}

TEST_F(BusLoggerTest, StartFailsForAFileThatCannotBeOpened) {
    EXPECT_FALSE(logger->start(3, path("missing/folder/bus.log")));
    EXPECT_FALSE(logger->isStarted());
    // The start does not create missing folders; the text ends with the system's reason. An empty
    // file name is refused as well.
    EXPECT_EQ(logger->lastError(), "bus log " + path("missing/folder/bus.log") + " not opened: No such file or directory");
    EXPECT_FALSE(logger->start(3, ""));
    EXPECT_FALSE(logger->isStarted());
}

// A log on a full disk keeps whole lines: an entry that does not fit is
// left out, the first one told on the error stream with the reason, the
// count when the log stops; nothing is told of a log that wrote everything.
// A log whose header does not fit does not start, says why and leaves no
// file.
TEST_F(BusLoggerTest, EntriesThatDoNotFitAreLeftOutWholeToldOnceAndCountedAtTheStop) {
    FullDiskFolder disk(path("disk"));
    SCOPED_TRACE(disk.how());
    logger->timeTagProvider = [](bool) { return std::string("T"); };
    const std::string file = path("disk/bus.log");
    ASSERT_TRUE(logger->start(3, file));
    ASSERT_TRUE(disk.leaveRoom(4096));
    unsigned char byte = 7;
    // 4000 bytes take 4000 x 2 digits and 3999 spaces, 11999 characters, which cannot fit in the
    // 4096 bytes left. A small entry such as the first takes 12 with its line end.
    std::vector<unsigned char> large(4000, 0x11);
    ::testing::internal::CaptureStderr();
    logger->logMessage(3, true, 1, &byte, 1);
    logger->logMessage(3, true, 2, large.data(), large.size());
    // A small entry after a refused one must still be written: a failed write leaves out that
    // entry and does not end the log.
    logger->logMessage(3, true, 3, &byte, 1);
    logger->logMessage(3, true, 4, large.data(), large.size());
    logger->stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "BusLogger:: bus log " + file + " not written: " + disk.reason() +
                  " (lines that cannot be written are left out)\n"
                  "BusLogger:: bus log " + file + ": 2 lines could not be written and were left out\n");
    // No data header was set, so the header line ends with the tab before its empty last column.
    EXPECT_EQ(lines(file), (std::vector<std::string>{"TimeTag\tDir\tId\tStatus\t", "T\tTX\t1\t3\t07", "T\tTX\t3\t3\t07"}));

    ::testing::internal::CaptureStderr();
    // The same logger starts again on a disk with room. The error text and the count of left out
    // lines must not carry over from the log before.
    ASSERT_TRUE(logger->start(3, path("bus.log")));
    EXPECT_EQ(logger->lastError(), "");
    logger->logMessage(3, true, 1, &byte, 1);
    logger->stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lines(path("bus.log")).size(), 2u);

    if (!disk.mounted()) return;  // a header always fits under a file size limit
    disk.fill();
    const std::string refused = path("disk/refused.log");
    EXPECT_FALSE(logger->start(3, refused));
    EXPECT_FALSE(logger->isStarted());
    EXPECT_EQ(logger->lastError(), "bus log " + refused + " not written: No space left on device");
    EXPECT_FALSE(fs::exists(refused));
}

TEST_F(BusLoggerTest, StartingAgainClosesTheRunningLog) {
    logger->timeTagProvider = [](bool) { return std::string("T"); };
    unsigned char byte = 7;
    ASSERT_TRUE(logger->start(3, path("first.log")));
    logger->logMessage(3, true, 1, &byte, 1);
    // No stop() in between: this start has to close the first log with its entry in it and send
    // what follows to the second file only.
    ASSERT_TRUE(logger->start(3, path("second.log")));
    logger->logMessage(3, true, 2, &byte, 1);
    logger->stop();
    EXPECT_EQ(lines(path("first.log")).back(), "T\tTX\t1\t3\t07");
    EXPECT_EQ(lines(path("second.log")).back(), "T\tTX\t2\t3\t07");
    EXPECT_EQ(lines(path("second.log")).size(), 2u);
}

// Level 1 keeps failures, level 2 keeps entries whose content changed (per
// identifier, direction and unit), any other level keeps everything.
TEST_F(BusLoggerTest, LevelsFilterEntries) {
    struct Case {
        int level;
        std::vector<std::string> expected;
    };
    // The cases list what is left of the five entries below. At level 2 the second entry repeats
    // 01 for identifier 1, TX, and is dropped. The RX entry also holds 01 but is the first of its
    // direction, so it stays, as does 02 on identifier 2. Level 1 keeps just the entry with status
    // 1.
    const std::vector<Case> cases = {
        {1, {"RX\t1\t1\t01"}},
        {2, {"TX\t1\t3\t01", "TX\t1\t3\t02", "RX\t1\t1\t01", "TX\t2\t3\t02"}},
        {3, {"TX\t1\t3\t01", "TX\t1\t3\t01", "TX\t1\t3\t02", "RX\t1\t1\t01", "TX\t2\t3\t02"}},
    };
    logger->timeTagProvider = [](bool) { return std::string("T"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string file = path(("level" + std::to_string(c.level) + ".log").c_str());
        ASSERT_TRUE(logger->start(c.level, file));
        unsigned char one = 1, two = 2;
        logger->logMessage(3, true, 1, &one, 1);
        logger->logMessage(3, true, 1, &one, 1);  // unchanged
        logger->logMessage(3, true, 1, &two, 1);
        logger->logMessage(1, false, 1, &one, 1);  // other direction, failed
        logger->logMessage(3, true, 2, &two, 1);   // other identifier
        logger->stop();
        std::vector<std::string> got = lines(file);
        // The header is the first line of every log and is not part of the expected entries.
        got.erase(got.begin());
        for (std::string& line : got) line = line.substr(2);  // drop "T\t"
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(BusLoggerTest, TimeTagTextStaysOnItsLine) {
    // A line end in the tag would split the entry in two and a tab would shift its columns. Each
    // becomes one space, so the file keeps two lines and the entry its five columns.
    logger->timeTagProvider = [](bool) { return std::string("a\nb\tc"); };
    unsigned char byte = 1;
    ASSERT_TRUE(logger->start(3, path("bus.log")));
    logger->logMessage(3, true, 1, &byte, 1);
    logger->stop();
    const auto got = lines(path("bus.log"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "a b c\tTX\t1\t3\t01");
}

TEST_F(BusLoggerTest, BuiltInTimeTagIsElapsedSeconds) {
    unsigned char byte = 1;
    ASSERT_TRUE(logger->start(3, path("bus.log")));
    logger->logMessage(3, true, 1, &byte, 1);
    logger->stop();
    const auto got = lines(path("bus.log"));
    ASSERT_EQ(got.size(), 2u);
    // No provider is set here, so the logger makes the tag itself. The value differs from run to
    // run, so only its form is checked: whole seconds, a point and exactly six decimals, such as
    // 0.000012.
    EXPECT_TRUE(std::regex_match(got[1], std::regex(R"(\d+\.\d{6}\tTX\t1\t3\t01)"))) << got[1];
}

TEST_F(BusLoggerTest, ProviderRunsOnTheLoggingThread) {
    std::mutex m;
    std::vector<std::thread::id> callers;
    // The provider refers to locals of this test and stays set in the logger, so no entry may be
    // logged once the body has ended.
    logger->timeTagProvider = [&](bool) {
        std::lock_guard<std::mutex> lock(m);
        callers.push_back(std::this_thread::get_id());
        return std::string("T");
    };
    ASSERT_TRUE(logger->start(3, path("bus.log")));
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        unsigned short w = 1;
        logger->logMessage(3, false, 1, &w, 1);
    });
    // Joining first fixes the order of the two calls and makes it valid to read worker here
    // without a lock.
    t.join();
    unsigned short w = 2;
    logger->logMessage(3, true, 1, &w, 1);
    logger->stop();
    ASSERT_EQ(callers.size(), 2u);
    EXPECT_EQ(callers[0], worker);
    EXPECT_EQ(callers[1], std::this_thread::get_id());
}

// A provider that blocks (as a Python provider waiting for the interpreter
// lock does) must not hold up other threads' entries nor a stop.
TEST_F(BusLoggerTest, BlockedProviderDoesNotHoldTheLogger) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    logger->timeTagProvider = [&](bool) {
        std::unique_lock<std::mutex> lock(m);
        if (!entered) {
            entered = true;
            cv.notify_all();
            // The wait gives up m, so the second call of the provider can get in and answer at
            // once. The time limit turns a logger that keeps its lock during the call into a
            // failed test and not a hang: the slow line would then come first.
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
            return std::string("slow");
        }
        return std::string("fast");
    };
    ASSERT_TRUE(logger->start(3, path("bus.log")));
    std::thread slow([&] {
        unsigned char b = 1;
        logger->logMessage(3, true, 1, &b, 1);
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The second entry must not be logged before the first one is inside the provider, or the
        // two would swap roles.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    unsigned char b = 2;
    logger->logMessage(3, true, 2, &b, 1);  // would block if the logger were locked
    EXPECT_TRUE(logger->isStarted());
    {
        std::lock_guard<std::mutex> lock(m);
        // Set under m, so that the waiting provider cannot check the flag, miss the change and
        // then sleep through the notification.
        release = true;
    }
    cv.notify_all();
    slow.join();
    logger->stop();
    const auto got = lines(path("bus.log"));
    ASSERT_EQ(got.size(), 3u);
    // Lines stand in the order they are written, not in the order of the calls: the entry that
    // began first comes last.
    EXPECT_EQ(got[1], "fast\tTX\t2\t3\t02");
    EXPECT_EQ(got[2], "slow\tTX\t1\t3\t01");
}

TEST_F(BusLoggerTest, ConcurrentEntriesAreWholeLines) {
    constexpr int kThreads = 8, kEntries = 500;
    logger->timeTagProvider = [](bool) { return std::string("T"); };
    ASSERT_TRUE(logger->start(3, path("bus.log")));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Each thread has its own first word, 33333333 for thread 3, and its own direction, TX
            // for even numbers, so mixed lines would fail the pattern or the counts.
            unsigned int words[4] = {0x11111111u * t, 1, 2, 3};
            for (int i = 0; i < kEntries; ++i) logger->logMessage(3, t % 2 == 0, t, words, 4);
        });
    }
    // The provider is replaced while threads log.
    for (int i = 0; i < 50; ++i) logger->timeTagProvider = [](bool) { return std::string("T"); };
    for (auto& t : threads) t.join();
    logger->stop();

    const auto got = lines(path("bus.log"));
    ASSERT_EQ(got.size(), 1u + kThreads * kEntries);
    // The identifier is matched as a single digit, which holds for up to ten threads. It is also
    // the thread number, used below as the index for counting.
    const std::regex entry(R"(T\t(TX|RX)\t(\d)\t3\t([0-9A-F]{8}) 00000001 00000002 00000003)");
    std::vector<int> perThread(kThreads, 0);
    for (size_t i = 1; i < got.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(got[i], m, entry)) << got[i];
        ++perThread[std::stoi(m[2])];
    }
    for (int count : perThread) EXPECT_EQ(count, kEntries);
}

// Only one logger per process can be the time reference; it stays the
// reference until destroyed.
TEST_F(BusLoggerTest, OneMasterTimeTagPerProcess) {
    IGenericLoggerInterface* other = CreateLogger(nullptr);
    EXPECT_TRUE(logger->setMasterTimeTag());
    // Asking again is not an error for the logger that already is the reference.
    EXPECT_TRUE(logger->setMasterTimeTag());
    EXPECT_FALSE(other->setMasterTimeTag());

    // Made while the first logger still exists, so the two cannot share an address. It then takes
    // the place of the deleted one, because TearDown needs a live logger to stop.
    std::unique_ptr<IGenericLoggerInterface> shortLived(CreateLogger(nullptr));
    delete logger;  // a destroyed master frees the place
    logger = shortLived.release();
    EXPECT_TRUE(other->setMasterTimeTag());
    EXPECT_FALSE(logger->setMasterTimeTag());
    delete other;  // leave no master to the next test of this process
}

TEST_F(BusLoggerTest, LoggersWithoutProviderCountFromTheMasterLogStart) {
    IGenericLoggerInterface* master = CreateLogger(nullptr);
    ASSERT_TRUE(master->setMasterTimeTag());
    ASSERT_TRUE(master->start(3, path("master.log")));
    // Wait until the clock has visibly moved on from the master's start.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();

    // This log starts at least 20 ms after the master's. Counted from its own start the tag would
    // be close to 0; counted from the master's it is 0.02 or more. The master has to live until
    // the entry is logged.
    ASSERT_TRUE(logger->start(3, path("bus.log")));
    unsigned char b = 1;
    logger->logMessage(3, true, 1, &b, 1);
    logger->stop();
    delete master;  // leave no master to the next test of this process
    const auto got = lines(path("bus.log"));
    ASSERT_EQ(got.size(), 2u);
    double seconds = 0;
    // Reads the tag up to the first tab. If it is not a number, seconds stays 0 and the check
    // below fails. There is no upper limit, since a busy machine may take longer.
    std::from_chars(got[1].data(), got[1].data() + got[1].find('\t'), seconds);
    EXPECT_GE(seconds, 0.02) << got[1];
}

}  // namespace

// The log the Python driver writes through: a name held by anything is
// skipped, and a link's target is never made or written.
TEST_F(BusLoggerTest, ALogGoesToTheFirstNameNothingHoldsAndNeverThroughALink) {
    unsigned char byte = 7;
    logger->timeTagProvider = [](bool) { return std::string("T"); };
    int n = 0;
    for (const HeldLogNames::Case& c : HeldLogNames::cases()) {
        SCOPED_TRACE(c.what);
        // New folders for every case, logs1 and outside1, then logs2 and outside2, so that names
        // taken in one case do not shift the numbers in the next.
        const std::string folder = path(("logs" + std::to_string(++n)).c_str());
        const std::string outside = path(("outside" + std::to_string(n)).c_str());
        fs::create_directory(folder);
        fs::create_directory(outside);
        const HeldLogNames::Planted planted{outside};
        ASSERT_TRUE(planted.plant(c.first, folder + "/bus.log", "first"));
        ASSERT_TRUE(planted.plant(c.second, folder + "/bus_2.log", "second"));

        ASSERT_TRUE(logger->start(3, folder + "/bus.log")) << logger->lastError();
        // With bus.log and bus_2.log held, the third name is used. getFileName() must give the
        // name really opened, which is not the one passed to start().
        EXPECT_EQ(logger->getFileName(), folder + "/bus_3.log");
        logger->logMessage(3, true, 1, &byte, 1);
        logger->stop();
        EXPECT_EQ(lines(folder + "/bus_3.log"),
                  (std::vector<std::string>{"TimeTag\tDir\tId\tStatus\t", "T\tTX\t1\t3\t07"}));
        EXPECT_TRUE(planted.intact(c.first, folder + "/bus.log", "first"));
        EXPECT_TRUE(planted.intact(c.second, folder + "/bus_2.log", "second"));
    }
}

// A log's name as long as a file name may be, held by the user's empty file:
// no numbered name fits beside it, so the log does not start and says why,
// and the user's file keeps its bytes and its time.
TEST_F(BusLoggerTest, ALogWhoseOnlyNameAUserHoldsDoesNotStart) {
    const std::string folder = path("logs");
    fs::create_directory(folder);
    // 251 letters and .log make 255 characters, the usual limit for a file name on Linux. The next
    // name to try, with _2 added, would have 257.
    const std::string log = folder + "/" + std::string(251, 'b') + ".log";
    const HeldLogNames::Planted planted{folder};
    ASSERT_TRUE(planted.plant(HeldLogNames::Holder::EmptyFile, log, "user"));

    EXPECT_FALSE(logger->start(3, log));
    EXPECT_EQ(logger->lastError(), "bus log " + log + " not opened: File name too long");
    unsigned char byte = 7;
    // After the refused start this entry has to be dropped and must not end up in the user's file.
    logger->logMessage(3, true, 1, &byte, 1);
    logger->stop();
    EXPECT_TRUE(planted.intact(HeldLogNames::Holder::EmptyFile, log, "user"));
    // Just the user's file may be in the folder: the failed start leaves nothing of its own
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
