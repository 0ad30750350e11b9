#include "TerminalSettings.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Written once in save(), before any other thread or handler can read them.
int g_fd = -1;
struct termios g_saved;

bool same(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace

void TerminalSettings::save(int fd)
{
    if (g_fd >= 0 || !::isatty(fd))
        return;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        return;
    if (::tcgetattr(own, &g_saved) != 0) {
        ::close(own);
        return;
    }
    g_fd = own;
    std::atexit(&TerminalSettings::restore);
}

void TerminalSettings::restore()
{
    if (g_fd < 0)
        return;
    // Only a change is written back: a program in the background that
    // writes to its terminal's settings is stopped by SIGTTOU.
    struct termios now;
    if (::tcgetattr(g_fd, &now) == 0 && same(now, g_saved))
        return;
    ::tcsetattr(g_fd, TCSANOW, &g_saved);
}
