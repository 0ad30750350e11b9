// The console mode on a terminal, as a user at a keyboard has it: the
// program runs on a pseudo-terminal, the test types lines and reads what the
// terminal shows. The standard debugger and `import readline` must leave the
// session going, and the terminal's settings must be back once the program
// has ended, however it ended.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"
#include "Watchdog.h"

#include <QDir>

#include <csignal>
#include <cstring>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

// Far above what a step takes, even on a loaded machine under the sanitizers.
const int kStepSeconds = 60;

// The program on a new pseudo-terminal of its own, as its controlling
// terminal and its three standard streams. The test keeps both ends, so the
// terminal's settings can be read after the program has gone.
class TerminalRun
{
public:
    explicit TerminalRun(const QStringList& arguments)
    {
        struct termios settings;
        std::memset(&settings, 0, sizeof settings);
        struct winsize size = {24, 80, 0, 0};
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, &size) != 0)
            return;
        // A terminal as a login shell leaves it: echo, lines edited by the
        // terminal, signals from the keys.
        ::tcgetattr(m_slave, &settings);
        settings.c_lflag |= ECHO | ICANON | ISIG;
        ::tcsetattr(m_slave, TCSANOW, &settings);
        ::tcgetattr(m_slave, &m_before);

        // Everything the child needs is made before fork: between fork and
        // exec only async-signal-safe calls are allowed.
        const std::string program = binDir().toStdString() + "/Quorvel";
        std::vector<std::string> args{program};
        for (const QString& argument : arguments)
            args.push_back(argument.toStdString());
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("ASAN_OPTIONS=", 0) != 0
                && text.rfind("TERM=", 0) != 0 && text.rfind("APPDATA=", 0) != 0)
                env.push_back(text);
        }
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("TERM=xterm");
        // The program's own crash report must run, not the sanitizer's.
        env.push_back("ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
        std::vector<char*> argv, envp;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        for (std::string& entry : env)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);

        m_pid = ::fork();
        if (m_pid == 0) {
            ::setsid();
            ::ioctl(m_slave, TIOCSCTTY, 0);
            ::dup2(m_slave, 0), ::dup2(m_slave, 1), ::dup2(m_slave, 2);
            ::close(m_master), ::close(m_slave);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }

    ~TerminalRun()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    const std::string& shown() const { return m_shown; }
    const struct termios& before() const { return m_before; }

    struct termios now() const
    {
        struct termios settings;
        std::memset(&settings, 0, sizeof settings);
        ::tcgetattr(m_slave, &settings);
        return settings;
    }

    // Types one line, as the Enter key ends it.
    void type(const std::string& line)
    {
        const std::string text = line + "\r";
        ssize_t ignored = ::write(m_master, text.data(), text.size());
        (void)ignored;
    }

    // Whether `text` shows after what the last wait found, within the bound;
    // the next wait looks after it.
    bool waitFor(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStepSeconds);
        for (;;) {
            const std::size_t found = m_shown.find(text, m_from);
            if (found != std::string::npos) {
                m_from = found + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // A program that has gone shows nothing more.
            if (!readSome(200) && ended())
                return m_shown.find(text, m_from) != std::string::npos;
        }
    }

    // The exit code once the program has ended (-1: it did not end within
    // the bound and was killed; -2: a signal ended it).
    int end()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStepSeconds);
        // The program may still write while it ends; its output is read so
        // that it never blocks on a full terminal.
        while (!ended()) {
            readSome(50);
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "Quorvel still running on its terminal: its stacks follow, then it is killed\n");
                testwatch::printStacksOf(m_pid);
                return -1; // killed by the destructor
            }
        }
        while (readSome(0)) {
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -2;
    }

private:
    // Whether the program has ended; its status is then kept.
    bool ended()
    {
        if (!m_ended && m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_ended = true;
        return m_ended;
    }

    // Reads what the terminal shows within `ms`; false when nothing came.
    bool readSome(int ms)
    {
        pollfd fd = {m_master, POLLIN, 0};
        if (::poll(&fd, 1, ms) <= 0 || (fd.revents & POLLIN) == 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_shown.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int m_master = -1;
    int m_slave = -1;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
    struct termios m_before;
    std::string m_shown;
    std::size_t m_from = 0;
};

// A line typed, and what the terminal shows once it has been handled.
struct Step
{
    std::string line;
    std::string then;
};

struct TerminalCase
{
    const char* name;
    std::vector<Step> steps;
    const char* lastLine; // typed to end the program; none: SIGTERM ends it
    int code;             // the exit code; -2: a signal ended it
    std::string shown;    // also shown by the end, or empty
};

void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.name;
}

// Python code that leaves the terminal without echo and in raw input, as a
// line editor or a password prompt does while it works.
const char* const kRawTerminal = "import termios; t = termios.tcgetattr(0); "
                                 "t[3] &= ~(termios.ECHO | termios.ICANON); termios.tcsetattr(0, termios.TCSANOW, t)";

class QuorvelConsoleOnATerminal : public ::testing::TestWithParam<TerminalCase>
{
};

TEST_P(QuorvelConsoleOnATerminal, TheSessionGoesOnAndTheTerminalIsLeftAsItWas)
{
    const TerminalCase& c = GetParam();
    TempFolder tmp;
    const QString ini = demoSession(QString::fromStdString(tmp.path()), "");
    TerminalRun run({"-I", ini, "-i"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(">>> ")) << run.shown();
    for (const Step& step : c.steps) {
        run.type(step.line);
        ASSERT_TRUE(run.waitFor(step.then)) << "after " << step.line << ":\n" << run.shown();
    }
    // The session goes on after them.
    run.type("print('after', 6 * 7)");
    ASSERT_TRUE(run.waitFor("after 42")) << run.shown();
    ASSERT_TRUE(run.waitFor(">>> ")) << run.shown();
    if (c.lastLine)
        run.type(c.lastLine);
    else
        ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.end(), c.code) << run.shown();
    if (!c.shown.empty()) {
        EXPECT_TRUE(contains(run.shown(), c.shown)) << run.shown();
    } else {
        EXPECT_FALSE(contains(run.shown(), "CRITICAL ERROR")) << run.shown();
    }
    const struct termios after = run.now();
    EXPECT_TRUE(after.c_lflag & ECHO) << run.shown();
    EXPECT_TRUE(after.c_lflag & ICANON) << run.shown();
    EXPECT_EQ(after.c_lflag, run.before().c_lflag);
}

INSTANTIATE_TEST_SUITE_P(
    Console, QuorvelConsoleOnATerminal,
    ::testing::Values(
        TerminalCase{"ImportReadline",
                     {{"import readline", ">>> "}},
                     "exit()",
                     0,
                     "ImportError: readline is not available here"},
        // The debugger reads its commands and writes its answers through the
        // console, as input() does.
        TerminalCase{"Breakpoint", {{"x = 6 * 7; breakpoint()", "(Pdb) "}, {"p x + 1", "43"}, {"c", ">>> "}},
                     "exit()", 0, ""},
        TerminalCase{"PdbSetTrace", {{"import pdb; pdb.set_trace()", "(Pdb) "}, {"p 7 * 7", "49"}, {"c", ">>> "}},
                     "exit()", 0, ""},
        // However the program ends, the terminal is put back.
        TerminalCase{"RawTerminalThenExit", {{kRawTerminal, ">>> "}}, "exit()", 0, ""},
        TerminalCase{"RawTerminalThenSigterm", {{kRawTerminal, ">>> "}}, nullptr, 143, ""},
        TerminalCase{"RawTerminalThenCrash", {{kRawTerminal, ">>> "}}, "import ctypes; ctypes.string_at(0)", 1,
                     "EXCEPTION_ACCESS_VIOLATION"},
        TerminalCase{"RawTerminalThenAbort", {{kRawTerminal, ">>> "}}, "import os; os.abort()", -2, ""}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

} // namespace
