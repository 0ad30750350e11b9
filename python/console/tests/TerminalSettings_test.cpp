// The terminal's settings taken at start-up come back, also once the
// descriptor they were taken from reads from somewhere else.

#include "TerminalSettings.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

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
