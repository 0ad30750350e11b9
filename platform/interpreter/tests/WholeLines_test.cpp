// Lines written in pieces on several threads reach their target whole: the
// gathering itself, the standard C++ streams over it, and a session's
// sys.stdout and sys.stderr.
#include <Python.h>

#include "PyMainInterp.h"
#include "PySession.h"
#include "WholeLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Every handing-on, in order, with the target it was for.
struct Handed
{
    std::uintptr_t target;
    std::string text;
};
std::mutex g_handedMutex;
std::vector<Handed> g_handed;

bool record(std::uintptr_t target, const char* text, std::size_t size)
{
    std::lock_guard<std::mutex> lock(g_handedMutex);
    g_handed.push_back({target, std::string(text, size)});
    return true;
}

std::vector<Handed> takeHanded()
{
    std::lock_guard<std::mutex> lock(g_handedMutex);
    std::vector<Handed> taken;
    taken.swap(g_handed);
    return taken;
}

std::vector<std::string> texts(const std::vector<Handed>& handed)
{
    std::vector<std::string> result;
    for (const Handed& h : handed)
        result.push_back(h.text);
    return result;
}

// Each line of `text` must be one that some thread wrote whole: the thread's
// mark and a run of its own letter.
void expectWholeLines(const std::string& text, std::size_t length, int expectedLines)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        ++count;
        ASSERT_EQ(line.size(), length) << "cut line: " << line.substr(0, 80);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "mixed line: " << line.substr(0, 80);
    }
    EXPECT_EQ(count, expectedLines);
}

struct GatherCase
{
    const char* name;
    std::vector<std::string> writes;
    bool flushAtEnd;
    std::vector<std::string> handed;
};

class Gathering : public ::testing::TestWithParam<GatherCase>
{
};

TEST_P(Gathering, HandsOnWholeLinesInOneCallEach)
{
    const GatherCase& c = GetParam();
    takeHanded();
    std::thread writer([&] {
        for (const std::string& piece : c.writes)
            WholeLines::write(record, 7, piece.data(), piece.size());
        if (c.flushAtEnd)
            WholeLines::flush(record, 7);
        // What is left open is handed on when the thread ends.
    });
    writer.join();
    EXPECT_EQ(texts(takeHanded()), c.handed);
}

INSTANTIATE_TEST_SUITE_P(
    WholeLines, Gathering,
    ::testing::Values(
        GatherCase{"PrintPieces", {"get", " ", "42", "\n"}, false, {"get 42\n"}},
        GatherCase{"TwoLinesInOneWrite", {"a\nb\n"}, false, {"a\nb\n"}},
        GatherCase{"LineEndsInsideAWrite", {"one", " two\nthree"}, false, {"one two\n", "three"}},
        GatherCase{"FlushShowsTheOpenLine", {"prompt: "}, true, {"prompt: "}},
        GatherCase{"FlushWithNothingOpen", {"done\n"}, true, {"done\n"}},
        GatherCase{"OpenLineAtTheThreadsEnd", {"no line end"}, false, {"no line end"}},
        GatherCase{"EmptyWrites", {"", "x", "", "\n"}, false, {"x\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WholeLines, AnOpenLineBeyondTheBoundIsHandedOnAsItIs)
{
    takeHanded();
    const std::string piece(WholeLines::kLongestPendingLine / 2 + 1, 'x');
    std::thread writer([&] {
        WholeLines::write(record, 3, piece.data(), piece.size());
        EXPECT_TRUE(takeHanded().empty());
        WholeLines::write(record, 3, piece.data(), piece.size());
        const std::vector<Handed> handed = takeHanded();
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].text.size(), 2 * piece.size());
    });
    writer.join();
    EXPECT_TRUE(takeHanded().empty());
}

TEST(WholeLines, TargetsGatherApartAndAThreadsLinesAreShownInTheOrderTheyBegan)
{
    takeHanded();
    std::thread writer([] {
        WholeLines::write(record, 1, "to one", 6);
        WholeLines::write(record, 2, "to two", 6);
        WholeLines::write(record, 1, " ends\n", 6);
        WholeLines::write(record, 1, "open one", 8);
        WholeLines::flushThread();
        WholeLines::write(record, 2, " ends\n", 6);
    });
    writer.join();
    const std::vector<Handed> handed = takeHanded();
    ASSERT_EQ(handed.size(), 4u);
    EXPECT_EQ(handed[0].target, 1u);
    EXPECT_EQ(handed[0].text, "to one ends\n");
    EXPECT_EQ(handed[1].text, "open one");
    EXPECT_EQ(handed[2].target, 2u);
    EXPECT_EQ(handed[2].text, "to two");
    EXPECT_EQ(handed[3].text, " ends\n");
}

// Two threads writing long lines a piece at a time: no handing-on mixes them.
TEST(WholeLines, TwoThreadsWritingLongLinesInPiecesNeverCutEachOther)
{
    takeHanded();
    constexpr int kLines = 200;
    constexpr std::size_t kLength = 3000;
    auto writeLines = [](char letter) {
        const std::string piece(100, letter);
        for (int line = 0; line < kLines; ++line) {
            for (std::size_t done = 0; done < kLength; done += piece.size())
                WholeLines::write(record, 9, piece.data(), piece.size());
            WholeLines::write(record, 9, "\n", 1);
        }
    };
    std::thread a(writeLines, 'a');
    std::thread b(writeLines, 'b');
    a.join();
    b.join();
    std::string all;
    for (const Handed& h : takeHanded()) {
        ASSERT_EQ(h.text.back(), '\n');
        all += h.text;
    }
    expectWholeLines(all, kLength, 2 * kLines);
}

// std::cerr over the gathering: a line made of many `<<` comes out whole
// though another thread writes at the same time; std::flush shows an open
// line.
TEST(WholeLines, StandardStreamsWriteEveryLineWhole)
{
    WholeLines::installStandardStreams();
    constexpr int kLines = 300;
    constexpr int kParts = 40;
    ::testing::internal::CaptureStderr();
    auto writeLines = [](char letter) {
        const std::string part(50, letter);
        for (int line = 0; line < kLines; ++line) {
            for (int i = 0; i < kParts; ++i)
                std::cerr << part;
            std::cerr << std::endl;
        }
    };
    std::thread a(writeLines, 'a');
    std::thread b(writeLines, 'b');
    a.join();
    b.join();
    std::cerr << "open" << std::flush;
    const std::string captured = ::testing::internal::GetCapturedStderr();
    ASSERT_GE(captured.size(), 4u);
    EXPECT_EQ(captured.substr(captured.size() - 4), "open");
    expectWholeLines(captured.substr(0, captured.size() - 4), 50 * kParts, 2 * kLines);
}

// A session's sys.stdout (the batch job's output) takes print's pieces of
// two Python threads and writes each line whole; a partial line shows on
// flush and at the end of the statement.
TEST(WholeLines, ASessionsPrintsFromTwoThreadsComeOutWhole)
{
    auto session = std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(session->eval("import threading, sys\n"
                            "def job(letter):\n"
                            "    for i in range(150):\n"
                            "        print(letter * 1000, letter * 1000, letter * 998, sep=letter)\n"
                            "threads = [threading.Thread(target=job, args=(c,)) for c in 'xy']\n"
                            "for t in threads: t.start()\n"
                            "for t in threads: t.join()\n"
                            "n = sys.stdout.write('last')\n"),
              0);
    const std::string captured = ::testing::internal::GetCapturedStdout();
    ASSERT_GE(captured.size(), 4u);
    EXPECT_EQ(captured.substr(captured.size() - 4), "last");
    expectWholeLines(captured.substr(0, captured.size() - 4), 3000, 300);
    // Still a text stream for the script: its count, its encoding.
    ASSERT_EQ(session->eval("enc = sys.stdout.encoding\nsys.stderr.flush()"), 0);
    PySession::Use use(session.get());
    PyObject* n = PyDict_GetItemString(session->getGlobalDict(), "n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(PyLong_AsLong(n), 4);
    EXPECT_NE(PyDict_GetItemString(session->getGlobalDict(), "enc"), nullptr);
}

// Whether `condition` holds within 30 s.
template <typename Condition>
bool within30s(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// A thread blocked handing lines on to the standard error, a pipe nobody
// reads, returns once the stream is let go: its lines from then on are
// dropped, each counting as written. The pipe's own description, which the
// program shares with its parent, keeps its flags.
TEST(WholeLines, AStandardStreamLetGoFreesItsBlockedWriter)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(ends[1], STDERR_FILENO);
    std::atomic<int> written{0};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        const std::string line = std::string(999, 'x') + "\n";
        // Far more than the pipe holds.
        for (int i = 0; i < 1000; ++i) {
            if (!WholeLines::writeStream(stderr, line.data(), line.size()))
                failed = true;
            ++written;
        }
    });
    const auto full = [&] {
        pollfd ready = {ends[1], POLLOUT, 0};
        return ::poll(&ready, 1, 0) == 0;
    };
    const bool blocked = within30s(full);
    const int before = written.load();
    EXPECT_TRUE(blocked);
    EXPECT_LT(before, 1000);
    EXPECT_TRUE(WholeLines::letGo(stderr, pthread_self()));
    const bool returned = within30s([&] { return written.load() == 1000; });
    EXPECT_TRUE(returned);
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);
    // Let go once only.
    EXPECT_FALSE(WholeLines::letGo(stderr, pthread_self()));
    if (!returned) {
        // Frees the writer, so that the test program can end.
        std::signal(SIGPIPE, SIG_IGN);
        ::close(ends[0]);
        ends[0] = -1;
    }
    writer.join();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(ends[1]);
    if (ends[0] >= 0)
        ::close(ends[0]);
}

} // namespace
