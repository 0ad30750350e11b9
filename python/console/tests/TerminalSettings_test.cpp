// The terminal's settings taken at start-up come back, also once the
// descriptor they were taken from reads from somewhere else; a program the
// shell sent to the background leaves the terminal alone and is not stopped.

#include "TerminalSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One byte through a pipe: the two processes take turns.
void pass(int fd)
{
    const char byte = 1;
    if (::write(fd, &byte, 1) != 1)
        ::_exit(20);
}

void await(int fd)
{
    char byte = 0;
    if (::read(fd, &byte, 1) != 1)
        ::_exit(21);
}

// The shell's side, in a session of its own on the terminal: a job saves the
// settings in the foreground, the shell takes the terminal back (as after
// Ctrl-Z and "bg") and sets it up for itself, then the job ends. The exit
// code says what went wrong (0: nothing).
int shellWithABackgroundJob(int slave)
{
    ::setsid();
    if (::ioctl(slave, TIOCSCTTY, 0) != 0)
        return 10;
    int toJob[2];
    int toShell[2];
    if (::pipe(toJob) != 0 || ::pipe(toShell) != 0)
        return 11;
    const pid_t job = ::fork();
    if (job == 0) {
        ::signal(SIGTTOU, SIG_DFL);
        ::setpgid(0, 0);
        await(toJob[0]);
        TerminalSettings::save(slave);
        pass(toShell[1]);
        await(toJob[0]);
        TerminalSettings::restore();
        ::_exit(0);
    }
    // A shell takes its terminal back from the background.
    ::signal(SIGTTOU, SIG_IGN);
    ::setpgid(job, job);
    if (::tcsetpgrp(slave, job) != 0)
        return 12;
    pass(toJob[1]);
    await(toShell[0]);
    if (::tcsetpgrp(slave, ::getpgrp()) != 0)
        return 13;
    struct termios shell;
    ::tcgetattr(slave, &shell);
    shell.c_lflag ^= ECHO;
    ::tcsetattr(slave, TCSANOW, &shell);
    ::tcgetattr(slave, &shell);
    pass(toJob[1]);
    int status = 0;
    ::waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        ::kill(job, SIGKILL);
        ::waitpid(job, &status, 0);
        return 14; // stopped for writing the settings from the background
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 15;
    struct termios after;
    ::tcgetattr(slave, &after);
    return after.c_lflag == shell.c_lflag ? 0 : 16; // 16: the shell's settings were overwritten
}

// First in the file: its processes start from a program that kept no
// settings yet (the settings are kept once per process).
TEST(TerminalSettings, AJobInTheBackgroundLeavesTheShellsSettingsAndEnds)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t shell = ::fork();
    if (shell == 0)
        ::_exit(shellWithABackgroundJob(slave));
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(slave), ::close(master);
}

TEST(TerminalSettings, TheSettingsTakenFirstComeBackAfterTheInputWasReplaced)
{
    // Not a terminal: nothing is kept, and putting back does nothing.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    TerminalSettings::save(pipeEnds[0]);
    TerminalSettings::restore();
    ::close(pipeEnds[0]), ::close(pipeEnds[1]);

    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const int check = ::dup(slave);
    struct termios before;
    ASSERT_EQ(::tcgetattr(check, &before), 0);
    before.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(::tcsetattr(check, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(check, &before), 0);
    TerminalSettings::save(slave);

    // Code run in the console turns echo and line mode off...
    struct termios raw = before;
    raw.c_lflag &= ~(ECHO | ICANON);
    raw.c_cc[VMIN] = 0;
    ASSERT_EQ(::tcsetattr(check, TCSANOW, &raw), 0);
    // ...and the descriptor then reads from elsewhere, as the standard input
    // does once a signal has emptied it.
    const int empty = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(::dup2(empty, slave), 0);
    ::close(empty);
    // A later call keeps the first settings.
    TerminalSettings::save(check);

    TerminalSettings::restore();
    struct termios after;
    ASSERT_EQ(::tcgetattr(check, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    ::close(check), ::close(slave), ::close(master);
}

} // namespace
