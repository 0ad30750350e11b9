// The console mode on a terminal, as a user at a keyboard has it: the
// program runs on a pseudo-terminal, the test types lines and reads what the
// terminal shows. The standard debugger and `import readline` must leave the
// session going, and the terminal's settings must be back once the program
// has ended, however it ended. And the program as an interactive shell's
// job: started with "&", or suspended and resumed with "bg", it ends when
// its work is done, never stopped for the terminal, which stays the shell's.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"
#include "Watchdog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <csignal>
#include <cstring>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

// Far above what a step takes, even on a loaded machine under the sanitizers.
const int kStepSeconds = 60;

// The program (Quorvel, or `program` with `environment` added) on a new
// pseudo-terminal of its own, as its controlling terminal and its three
// standard streams. The test keeps both ends, so the terminal's settings can
// be read after the program has gone.
class TerminalRun
{
public:
    explicit TerminalRun(const QStringList& arguments, const QString& program = binDir() + "/Quorvel",
                         const QStringList& environment = {})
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
        std::vector<std::string> args{program.toStdString()};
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
        for (const QString& entry : environment) {
            const std::string text = entry.toStdString();
            const std::string name = text.substr(0, text.find('=') + 1);
            for (auto it = env.begin(); it != env.end();)
                it = it->rfind(name, 0) == 0 ? env.erase(it) : it + 1;
            env.push_back(text);
        }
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

    // Closes the terminal, as a user closes its window: the system hangs it
    // up (SIGHUP to its shell and its foreground job).
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Types one line, as the Enter key ends it.
    void type(const std::string& line) { press(line + "\r"); }

    // Types keys as they are (Ctrl-Z is "\x1a").
    void press(const std::string& keys)
    {
        ssize_t ignored = ::write(m_master, keys.data(), keys.size());
        (void)ignored;
    }

    // Reads what the terminal shows for about `ms`, so that the program
    // never blocks on a full terminal.
    void drain(int ms) { readSome(ms); }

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

// An interactive bash on a terminal of its own, as a user's: no start-up
// files, no history, and a prompt the tests can wait for.
class InteractiveBash : public TerminalRun
{
public:
    InteractiveBash()
        : TerminalRun({"--norc", "--noprofile", "-i"}, "/bin/bash", {"PS1=BASH$ ", "HISTFILE=/dev/null", "TERM=dumb"})
    {
    }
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

// ---------------------------------------------- a job of an interactive bash

// The one-letter state of process `pid` (R, S, T, Z, ...), or 0 once it has
// gone.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// The terminal settings that matter to a shell and its user.
bool sameSettings(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag
        && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string fileText(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The process id the job wrote to `out` as "READY <pid>" once it runs; 0
// when it did not within the bound. The terminal is read meanwhile.
pid_t readyPid(const std::string& out, TerminalRun& bash)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kStepSeconds * 1000) {
        const std::string text = fileText(out);
        const std::size_t at = text.find("READY ");
        if (at != std::string::npos)
            return static_cast<pid_t>(std::atoi(text.c_str() + at + 6));
        bash.drain(20);
    }
    return 0;
}

// Whether bash tells that its job stopped, as a user sees it before typing
// `kill %1` or `fg`: bash sends a job it knows stopped a SIGCONT with them,
// and learns of the stop only some time after it happened. Asks with `jobs`
// at the prompt until it tells.
bool bashTellsStopped(TerminalRun& bash)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kStepSeconds * 1000) {
        const std::size_t from = bash.shown().size();
        bash.type("jobs");
        if (!bash.waitFor("BASH$ "))
            return false;
        if (bash.shown().find("Stopped", from) != std::string::npos)
            return true;
        bash.drain(100);
    }
    return false;
}

// Waits until job `pid` is stopped and bash tells so; the job's output is
// `out`.
::testing::AssertionResult stoppedAsBashTells(pid_t pid, TerminalRun& bash, const std::string& out)
{
    QElapsedTimer waited;
    waited.start();
    while (processState(pid) != 'T' && waited.elapsed() < kStepSeconds * 1000)
        bash.drain(20);
    if (processState(pid) != 'T')
        return ::testing::AssertionFailure() << "not stopped:\n" << fileText(out) << bash.shown();
    if (!bash.waitFor("BASH$ ") || !bashTellsStopped(bash))
        return ::testing::AssertionFailure() << "bash did not tell it stopped:\n" << bash.shown();
    return ::testing::AssertionSuccess();
}

// The command that runs the program over `ini`, as a console or with the
// batch job `job`, its output going to `out`.
std::string quorvelCommand(const QString& ini, bool console, const std::string& job, const std::string& out)
{
    return binDir().toStdString() + "/Quorvel -I " + ini.toStdString() + (console ? std::string(" -i") : " -b " + job)
        + " > " + out + " 2>&1";
}

struct BackgroundCase
{
    const char* name;
    bool window;  // the window (offscreen) with its start script, else a batch job
    bool suspend; // started in the foreground, Ctrl-Z, "bg"; else started with "&"
};

void PrintTo(const BackgroundCase& c, std::ostream* out)
{
    *out << c.name;
}

// The job, or the window's start script, says its process id once it runs
// and ends (the window closes) once the file GO is there.
const char* const kWaitingJob = "import os, time\n"
                                "print('READY %d' % os.getpid(), flush=True)\n"
                                "while not os.path.exists(GO):\n"
                                "    time.sleep(0.02)\n"
                                "print('DONE', flush=True)\n";
const char* const kClosingStart = "import os, threading, time\n"
                                  "import _brellis\n"
                                  "def close():\n"
                                  "    while not os.path.exists(GO):\n"
                                  "        time.sleep(0.02)\n"
                                  "    exit = _brellis.findChildren(None, '^actionExit$')[0]\n"
                                  "    _brellis.invokeMethod(exit, 'trigger()', ())\n"
                                  "threading.Thread(target=close, daemon=True).start()\n"
                                  "print('READY %d' % os.getpid(), flush=True)\n";

class QuorvelAsABashJob : public ::testing::TestWithParam<BackgroundCase>
{
};

TEST_P(QuorvelAsABashJob, EndsWhenItsWorkIsDoneAndLeavesTheTerminalToBash)
{
    const BackgroundCase& c = GetParam();
    QElapsedTimer took;
    took.start();
    TempFolder tmp;
    const std::string go = tmp.file("GO");
    const std::string goLine = "GO = r'" + go + "'\n";
    const QString ini = demoSession(QString::fromStdString(tmp.path()),
                                    QByteArray::fromStdString(c.window ? goLine + kClosingStart : ""));
    const std::string job = tmp.write("job.py", goLine + kWaitingJob);
    const std::string out = tmp.file("out.txt");
    const std::string rc = tmp.file("rc.txt");

    InteractiveBash bash;
    ASSERT_TRUE(bash.started());
    ASSERT_TRUE(bash.waitFor("BASH$ ")) << bash.shown();
    // Its line editor's settings, which it has again at every prompt.
    const struct termios atPrompt = bash.now();

    // The exit code comes through a file: the subshell's "$?".
    std::string command = "( " + binDir().toStdString() + "/Quorvel -I " + ini.toStdString() +
                          (c.window ? std::string() : " -b " + job) + " > " + out + " 2>&1; echo $? > " + rc + " )";
    bash.type(c.suspend ? command : command + " &");
    // The program's process id, once it runs.
    const pid_t pid = readyPid(out, bash);
    ASSERT_NE(pid, 0) << fileText(out) << bash.shown();
    QElapsedTimer waited;
    waited.start();
    if (c.suspend) {
        bash.press("\x1a");
        ASSERT_TRUE(bash.waitFor("Stopped")) << bash.shown();
        ASSERT_TRUE(bash.waitFor("BASH$ ")) << bash.shown();
        bash.type("bg");
        waited.restart();
        while (processState(pid) == 'T' && waited.elapsed() < kStepSeconds * 1000)
            bash.drain(20);
        ASSERT_NE(processState(pid), 'T') << bash.shown();
        ASSERT_TRUE(bash.waitFor("BASH$ ")) << bash.shown();
        // The job ends while bash waits at its prompt.
        std::ofstream(go).put('\n');
    } else {
        ASSERT_TRUE(bash.waitFor("BASH$ ")) << bash.shown();
        // The job ends while bash runs a command in the foreground.
        bash.type("sh -c 'touch " + go + "; while [ ! -e " + rc + " ]; do sleep 0.05; done'");
    }
    bool ended = false;
    waited.restart();
    for (char state = processState(pid); !ended; state = processState(pid)) {
        ended = state == 0 || state == 'Z';
        if (state == 'T' || waited.elapsed() > kStepSeconds * 1000) {
            ADD_FAILURE() << (state == 'T' ? "stopped for the terminal" : "still running") << ":\n"
                          << fileText(out) << bash.shown();
            // The whole job goes, the subshell too, so bash can end; the
            // foreground command waits for the exit code's file.
            ::kill(-::getpgid(pid), SIGKILL);
            std::ofstream(rc) << "killed\n";
            break;
        }
        bash.drain(20);
    }
    if (ended) {
        while (fileText(rc).empty() && waited.elapsed() < kStepSeconds * 1000)
            bash.drain(20);
        EXPECT_EQ(fileText(rc), "0\n") << fileText(out) << bash.shown();
    }
    bash.type("echo 'ALL'\"DONE\"");
    ASSERT_TRUE(bash.waitFor("ALLDONE")) << bash.shown();
    ASSERT_TRUE(bash.waitFor("BASH$ ")) << bash.shown();
    EXPECT_TRUE(sameSettings(bash.now(), atPrompt)) << bash.shown();
    bash.type("exit");
    EXPECT_EQ(bash.end(), 0) << bash.shown();
    std::printf("[ figure   ] %s: %.1f s\n", c.name, took.elapsed() / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Bash, QuorvelAsABashJob,
                         ::testing::Values(BackgroundCase{"BatchJobStartedWithAmpersand", false, false},
                                           BackgroundCase{"BatchJobSuspendedThenBg", false, true},
                                           BackgroundCase{"WindowStartedWithAmpersand", true, false}),
                         [](const ::testing::TestParamInfo<BackgroundCase>& info) {
                             return std::string(info.param.name);
                         });


// ------------------------------- a job reading the terminal in the background

// The job says its process id, then reads one line and tells what it read.
const char* const kReadingJob = "import os\n"
                                "print('READY %d' % os.getpid(), flush=True)\n"
                                "try:\n"
                                "    print('GOT ' + input(), flush=True)\n"
                                "except EOFError:\n"
                                "    print('END OF INPUT', flush=True)\n";

struct ReadingCase
{
    const char* name;
    bool console;      // the console (-i) at its prompt; else a batch job at input()
    bool suspend;      // started in the foreground and stopped with Ctrl-Z while it reads; else "&"
    std::string then;  // what is typed once it is stopped
    const char* line;  // typed once it runs again, or none
    const char* shows; // in the job's output by its end
    const char* told;  // what bash tells of its end
};

void PrintTo(const ReadingCase& c, std::ostream* out)
{
    *out << c.name;
}

// Bash's kill sends SIGTERM, then SIGCONT to a stopped job; bash tells the
// job's exit code once the program has gone (10 s at most).
const char* const kKillAndWait =
    "kill -TERM %1; for i in $(seq 200); do kill -0 %1 2>/dev/null || break; sleep 0.05; done";

// The job meets the end of its input or the interruption, whichever
// comes first.
const char* const kEndsInOrder = "INFO:: SIGTERM: the run is interrupted and ends";

class QuorvelReadingInTheBackground : public ::testing::TestWithParam<ReadingCase>
{
};

// A job that reads the terminal from the background is stopped for it, as
// any program is. Sent SIGTERM (and SIGCONT, as bash's kill sends to a
// stopped job) it ends in order with 143, however often it was stopped and
// continued before; brought to the foreground it reads the line typed.
TEST_P(QuorvelReadingInTheBackground, StopsForTheTerminalAndEndsOnSigterm)
{
    const ReadingCase& c = GetParam();
    TempFolder tmp;
    const QString ini = demoSession(QString::fromStdString(tmp.path()), "");
    const std::string job = tmp.write("job.py", kReadingJob);
    const std::string out = tmp.file("out.txt");

    InteractiveBash bash;
    ASSERT_TRUE(bash.started());
    ASSERT_TRUE(bash.waitFor("BASH$ ")) << bash.shown();
    const std::string command = quorvelCommand(ini, c.console, job, out);
    bash.type(c.suspend ? command : command + " & echo PID=$!");
    pid_t pid = 0;
    if (c.console) {
        ASSERT_TRUE(bash.waitFor("\nPID=")) << bash.shown();
        pid = static_cast<pid_t>(std::atoi(bash.shown().c_str() + bash.shown().rfind("\nPID=") + 5));
    } else {
        pid = readyPid(out, bash);
    }
    ASSERT_NE(pid, 0) << fileText(out) << bash.shown();
    QElapsedTimer waited;
    if (c.suspend) {
        // Ctrl-Z while it waits in its read.
        bash.drain(200);
        bash.press("\x1a");
    }
    ASSERT_TRUE(stoppedAsBashTells(pid, bash, out));
    bash.type(c.then);
    if (c.line != nullptr) {
        waited.restart();
        while (processState(pid) == 'T' && waited.elapsed() < kStepSeconds * 1000)
            bash.drain(20);
        bash.drain(300);
        bash.type(c.line);
    }
    const std::size_t from = bash.shown().size();
    bash.type("jobs; echo 'ALL'\"DONE\"");
    ASSERT_TRUE(bash.waitFor("ALLDONE\r\n")) << fileText(out) << bash.shown();
    ASSERT_TRUE(bash.waitFor("BASH$ ")) << bash.shown();
    EXPECT_NE(bash.shown().find(c.told, from), std::string::npos) << fileText(out) << bash.shown();
    EXPECT_NE(fileText(out).find(c.shows), std::string::npos) << fileText(out) << bash.shown();
    if (processState(pid) == 'T')
        ::kill(pid, SIGKILL); // stopped again: bash would not leave it
    bash.type("exit");
    EXPECT_EQ(bash.end(), 0) << bash.shown();
}

INSTANTIATE_TEST_SUITE_P(
    Bash, QuorvelReadingInTheBackground,
    ::testing::Values(ReadingCase{"StartedWithAmpersandThenKill", false, false,
                                  kKillAndWait, nullptr, kEndsInOrder, "Exit 143"},
                      ReadingCase{"SuspendedThenKill", false, true, kKillAndWait, nullptr,
                                  kEndsInOrder, "Exit 143"},
                      // bg: it reads again in the background and is stopped
                      // again, before or after the signal comes.
                      ReadingCase{"SuspendedThenBgThenKill", false, true,
                                  std::string("bg; sleep 0.3; ") + kKillAndWait, nullptr, kEndsInOrder, "Exit 143"},
                      ReadingCase{"StartedWithAmpersandThenFg", false, false, "fg %1; echo RC=$?", "typed line",
                                  "GOT typed line", "\nRC=0"},
                      ReadingCase{"ConsoleStartedWithAmpersandThenKill", true, false,
                                  kKillAndWait, nullptr, kEndsInOrder, "Exit 143"}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------ the terminal closing

// The job says its process id, then writes a numbered line every 50 ms until
// it is interrupted, or reads a line; its `finally` says so.
const char* const kLinesJob = "import os, time\n"
                              "print('READY %d' % os.getpid(), flush=True)\n"
                              "try:\n"
                              "    i = 0\n"
                              "    while True:\n"
                              "        i += 1\n"
                              "        print('LINE %d' % i, flush=True)\n"
                              "        time.sleep(0.05)\n"
                              "finally:\n"
                              "    print('FINALLY', flush=True)\n";
const char* const kReadJob = "import os\n"
                             "print('READY %d' % os.getpid(), flush=True)\n"
                             "try:\n"
                             "    input()\n"
                             "finally:\n"
                             "    print('FINALLY', flush=True)\n";

struct HangUpCase
{
    const char* name;
    bool console;    // the console runs the job, typed at its prompt; else a batch job
    bool reads;      // the job reads the terminal; else it writes lines
    bool background; // started with "&"
    bool suspend;    // stopped with Ctrl-Z once it runs
};

void PrintTo(const HangUpCase& c, std::ostream* out)
{
    *out << c.name;
}

// The exit code of `pid`, a child of this process since its shell went, once
// it has ended; -1 when it did not within the bound (it is then killed), -2
// when a signal ended it.
int exitCodeOfOrphan(pid_t pid)
{
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (waited.elapsed() > kStepSeconds * 1000) {
            testwatch::printStacksOf(pid);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// The job's lines in `text` are whole, one after the other.
void expectWholeLines(const std::string& text)
{
    const QRegularExpression whole("^(>>> )?(LINE \\d+|FINALLY|READY \\d+)$");
    int last = 0;
    for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
        if (!line.contains("LINE") && !line.contains("FINALLY") && !line.contains("READY"))
            continue;
        const QRegularExpressionMatch match = whole.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString() << "\nin:\n" << text;
        if (match.captured(2).startsWith("LINE ")) {
            EXPECT_EQ(match.captured(2).mid(5).toInt(), last + 1) << text;
            last = match.captured(2).mid(5).toInt();
        }
    }
}

class QuorvelOnAClosingTerminal : public ::testing::TestWithParam<HangUpCase>
{
};

// Closing the terminal hangs it up: bash passes SIGHUP on to its jobs (with
// SIGCONT, then SIGTERM and SIGCONT, to a stopped one) and the system sends
// SIGHUP to the terminal's foreground job once bash has gone. The run takes
// them as one event: it ends in order, the job's `finally` runs, its output
// is whole, exit code 129.
TEST_P(QuorvelOnAClosingTerminal, TheRunEndsInOrderWith129)
{
    const HangUpCase& c = GetParam();
    // The program outlives bash: this process then becomes its parent and
    // learns its exit code.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempFolder tmp;
    const QString ini = demoSession(QString::fromStdString(tmp.path()), "");
    const std::string job = tmp.write("job.py", c.reads ? kReadJob : kLinesJob);
    const std::string out = tmp.file("out.txt");

    InteractiveBash bash;
    ASSERT_TRUE(bash.started());
    ASSERT_TRUE(bash.waitFor("BASH$ ")) << bash.shown();
    const std::string command = quorvelCommand(ini, c.console, job, out);
    bash.type(c.background ? command + " &" : command);
    if (c.console) {
        QElapsedTimer waited;
        waited.start();
        while (!contains(fileText(out), ">>> ") && waited.elapsed() < kStepSeconds * 1000)
            bash.drain(20);
        bash.type("exec(open(r'" + job + "').read())");
    }
    const pid_t pid = readyPid(out, bash);
    ASSERT_NE(pid, 0) << fileText(out) << bash.shown();
    if (c.suspend) {
        bash.drain(300);
        bash.press("\x1a");
    }
    if (c.background || c.suspend) {
        ASSERT_TRUE(stoppedAsBashTells(pid, bash, out));
    } else {
        // Some lines in.
        QElapsedTimer waited;
        waited.start();
        while (!contains(fileText(out), "LINE 10\n") && waited.elapsed() < kStepSeconds * 1000)
            bash.drain(20);
    }
    bash.hangUp();
    bash.end();
    const int code = exitCodeOfOrphan(pid);
    const std::string text = fileText(out);
    EXPECT_EQ(code, 129) << text;
    EXPECT_TRUE(contains(text, "\nFINALLY\n")) << text;
    EXPECT_FALSE(contains(text, "a second signal")) << text;
    expectWholeLines(text);
}

INSTANTIATE_TEST_SUITE_P(Bash, QuorvelOnAClosingTerminal,
                         ::testing::Values(HangUpCase{"ForegroundBatchJob", false, false, false, false},
                                           HangUpCase{"ForegroundConsole", true, false, false, false},
                                           HangUpCase{"BatchJobStoppedWithCtrlZ", false, false, false, true},
                                           HangUpCase{"BatchJobStoppedReadingInTheBackground", false, true, true,
                                                      false}),
                         [](const ::testing::TestParamInfo<HangUpCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
