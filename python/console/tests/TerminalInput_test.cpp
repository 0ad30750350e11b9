// Once held, the program's continues (SIGCONT) are taken by the threads
// that read the terminal only: threads started later have them blocked, a
// reader's scope takes them, a program started by fork() has them again.

#include "TerminalInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool continuesBlockedHere()
{
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGCONT) == 1;
}

bool continuePending()
{
    sigset_t pending;
    ::sigpending(&pending);
    return sigismember(&pending, SIGCONT) == 1;
}

TEST(TerminalInput, ThreadsStartedLaterLeaveContinuesToTheReaders)
{
    TerminalInput::holdContinues();
    EXPECT_TRUE(continuesBlockedHere());
    bool plain = false;
    bool inScope = false;
    bool afterScope = false;
    std::thread([&] {
        plain = continuesBlockedHere();
        {
            TerminalInput::ReaderScope reader;
            inScope = !continuesBlockedHere();
        }
        afterScope = continuesBlockedHere();
    }).join();
    EXPECT_TRUE(plain);
    EXPECT_TRUE(inScope);
    EXPECT_TRUE(afterScope);

    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(continuesBlockedHere() ? 1 : 0);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child has continues blocked";
}

TEST(TerminalInput, AContinueWaitsForAReaderAndIsTakenByIt)
{
    TerminalInput::holdContinues();
    // Nobody reads: the continue waits (the program itself was continued
    // all the same).
    ASSERT_EQ(::kill(::getpid(), SIGCONT), 0);
    EXPECT_TRUE(continuePending());
    // A reader takes it; its handler returns at once where the standard
    // input is no terminal in the background.
    std::thread([] {
        TerminalInput::ReaderScope reader;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (continuePending() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }).join();
    EXPECT_FALSE(continuePending());
}

// Standard streams the program was started without are opened on
// /dev/null: a pipe made next does not take them, the input reads as at its
// end, and what is written to the outputs goes nowhere. In a child, whose
// streams are its own to close.
TEST(TerminalInput, ClosedStandardStreamsAreKeptFromTheProgramsOwnFiles)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        TerminalInput::keepStandardStreams();
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0)
            ::_exit(2);
        if (ends[0] <= STDERR_FILENO || ends[1] <= STDERR_FILENO)
            ::_exit(3);
        char buffer[16] = {};
        if (TerminalInput::readLine(buffer, sizeof buffer) || buffer[0] != '\0')
            ::_exit(4);
        if (::write(STDOUT_FILENO, "x", 1) != 1)
            ::_exit(5);
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 none, 2 no pipe, 3 a pipe on a standard stream, 4 input read, "
                                         "5 output refused";
}

} // namespace
