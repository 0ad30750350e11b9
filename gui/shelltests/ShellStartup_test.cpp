// Start-up services: the logger's records, the routing of Qt messages, the
// crash report's names and text, and the command line's options.

#include <gtest/gtest.h>

#include "AppIdentity.h"
#include "AppLogger.h"
#include "QuorvelCommandLine.h"
#include "TopLevelException.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

#include "QICDMessageBox.h"
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>

namespace {

// Returns all that was written to the stream, wherever the writer left the position. The flush
// pushes buffered records out before the switch from writing to reading. The stream stays open, so
// the caller still has to close it.
std::string readAll(FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[512];
    size_t n;
    // The buffer has no terminating null, so each chunk is appended by its byte count. A count of
    // 0 ends the loop, so an empty stream gives an empty string.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// One record to send and the whole text expected in each stream. An empty string means that the
// stream must receive nothing.
struct LogCase {
    AppLoggerType type;
    bool withContext;
    const char* logFile;     // expected in the log file
    const char* debugStream; // expected in the debug stream
};

class LoggerRecords : public ::testing::TestWithParam<LogCase> {};

TEST_P(LoggerRecords, GoToTheirStreamInTheirFormat)
{
    const LogCase& c = GetParam();
    // Every call returns the same logger, so the streams set below would still be set in later
    // tests if this one did not take them out again.
    AppLogger* logger = AppLogger::new_AppLogger();
    EXPECT_EQ(logger, AppLogger::new_AppLogger());
    FILE* log = std::tmpfile();
    FILE* debug = std::tmpfile();
    logger->logFile = log;
    logger->debugStream = debug;
    AppLoggerContext where;
    if (c.withContext) {
        where.file = "main.cpp";
        where.function = "int main()";
        where.line = 42;
    }
    logger->sendLog(c.type, where, "hello");
    // The logger must let go of both files before they are closed, or a later record would be
    // written through a dangling FILE pointer.
    logger->logFile = nullptr;
    logger->debugStream = nullptr;
    EXPECT_EQ(readAll(log), c.logFile);
    EXPECT_EQ(readAll(debug), c.debugStream);
    std::fclose(log);
    std::fclose(debug);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LoggerRecords,
    ::testing::Values(LogCase{Debug, true, "", "Debug: hello\n"},
                      LogCase{Info, true, "Info: hello\n", ""},
                      LogCase{Warning, true, "Warning: hello (main.cpp:42, int main())\n", ""},
                      LogCase{Critical, true, "Critical: hello (main.cpp:42, int main())\n", ""},
                      LogCase{Warning, false, "Warning: hello (:0, )\n", ""},
                      LogCase{Critical, false, "Critical: hello (:0, )\n", ""},
                      LogCase{static_cast<AppLoggerType>(9), true, "", ""}));

TEST(LoggerRecords, NothingIsWrittenWithoutStreams)
{
    // Relies on both streams being null here, which is why the tests that set them put null back.
    AppLogger* logger = AppLogger::new_AppLogger();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (AppLoggerType type : {Debug, Info, Warning, Critical})
        logger->sendLog(type, AppLoggerContext{}, "dropped");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LoggerRecords, SetLogFileReportsBothOutcomes)
{
    AppLogger* logger = AppLogger::new_AppLogger();
    testing::internal::CaptureStderr();
    // The folder does not exist, so the open fails. The failure must be told on the error stream
    // and must leave logFile null, the state in which records are dropped.
    logger->setLogFile("/nonexistent-folder/log.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "AppLogger::Unable to open /nonexistent-folder/log.txt\n");
    EXPECT_EQ(logger->logFile, nullptr);
}

// Qt's messages through the installed handler reach the logger with Qt's
// context; a fatal one, unattended, writes its record to the error stream and
// aborts without a box (a box nobody closes would stop the run for ever).
TEST(MessageRouting, QtMessagesBecomeRecords)
{
    AppLogger* logger = AppLogger::new_AppLogger();
    // A Qt message handler is a plain function without a user argument, so the logger is handed
    // over through this global, before the handler is installed.
    myapplicationlogger = logger;
    FILE* log = std::tmpfile();
    logger->logFile = log;
    qInstallMessageHandler(myMessageOutput);
    qInfo("info %d", 1);
    qWarning("warned");
    // Null brings back Qt's default handler. This comes before the log file is detached and
    // closed, so that no Qt message can reach it afterwards.
    qInstallMessageHandler(nullptr);
    logger->logFile = nullptr;
    const std::string text = readAll(log);
    std::fclose(log);
    EXPECT_NE(text.find("Info: info 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Warning: warned ("), std::string::npos) << text;
}

TEST(MessageRoutingDeathTest, FatalUnattendedWritesItsRecordAndAborts)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // The block runs in a child process, so the application object and the installed handler never
    // exist in the test program itself. The pattern is matched against the child's error stream.
    EXPECT_DEATH(
        {
            QCoreApplication app(argc, argv);
            myapplicationlogger = AppLogger::new_AppLogger();
            qInstallMessageHandler(myMessageOutput);
            qFatal("the end %d", 7);
        },
        "Fatal: the end 7 \\(");
}

struct NameCase {
    int signal;
    int code;
    bool nearStack;
    const char* name;
    std::uint32_t windowsCode;
};

TEST(CrashReport, NamesFollowTheSignalAndItsCode)
{
    // The two SIGSEGV rows differ in code and in nearStack: an unmapped address away from the
    // stack is an access violation, a refused access near it a stack overflow. The last row,
    // signal 0, takes the name for whatever has no signal of its own.
    const NameCase cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, "EXCEPTION_ACCESS_VIOLATION", 0xC0000005},
        {SIGSEGV, SEGV_ACCERR, true, "EXCEPTION_STACK_OVERFLOW", 0xC00000FD},
        {SIGFPE, FPE_INTDIV, false, "EXCEPTION_INT_DIVIDE_BY_ZERO", 0xC0000094},
        {SIGFPE, FPE_INTOVF, false, "EXCEPTION_INT_OVERFLOW", 0xC0000095},
        {SIGFPE, FPE_FLTDIV, false, "EXCEPTION_FLT_DIVIDE_BY_ZERO", 0xC000008E},
        {SIGFPE, FPE_FLTOVF, false, "EXCEPTION_FLT_OVERFLOW", 0xC0000091},
        {SIGFPE, FPE_FLTUND, false, "EXCEPTION_FLT_UNDERFLOW", 0xC0000093},
        {SIGFPE, FPE_FLTRES, false, "EXCEPTION_FLT_INEXACT_RESULT", 0xC000008F},
        {SIGFPE, FPE_FLTINV, false, "EXCEPTION_FLT_INVALID_OPERATION", 0xC0000090},
        {SIGFPE, FPE_FLTSUB, false, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", 0xC000008C},
        {SIGILL, ILL_ILLOPC, false, "EXCEPTION_ILLEGAL_INSTRUCTION", 0xC000001D},
        {SIGILL, ILL_PRVOPC, false, "EXCEPTION_PRIV_INSTRUCTION", 0xC0000096},
        {SIGBUS, BUS_ADRALN, false, "EXCEPTION_DATATYPE_MISALIGNMENT", 0x80000002},
        {SIGBUS, BUS_ADRERR, false, "EXCEPTION_IN_PAGE_ERROR", 0xC0000006},
        {0, 0, false, "UNKNOWN EXCEPTION", 0xE06D7363},
    };
    for (const NameCase& c : cases) {
        const auto naming = TopLevelException::name(c.signal, c.code, c.nearStack);
        EXPECT_STREQ(naming.name, c.name) << c.signal << "/" << c.code;
        EXPECT_EQ(naming.code, c.windowsCode) << c.name;
    }
}

TEST(CrashReport, TextNamesTheKeyForEachForm)
{
    char text[512];
    const TopLevelException::Naming naming{"EXCEPTION_ACCESS_VIOLATION", 0xC0000005};
    // The time text brings its own newline and the report adds another, which makes the blank
    // line. The address is padded to 16 upper-case digits: 0x401abc becomes 0x0000000000401ABC.
    // The last argument chooses between "any key" and "OK".
    TopLevelException::formatReport(text, sizeof text, "Mon Dec 14 12:00:00 2026\n", naming, 0x401abc, false);
    EXPECT_STREQ(text,
                 "Mon Dec 14 12:00:00 2026\n\n"
                 "Fatal: Unhandled Exception EXCEPTION_ACCESS_VIOLATION 0x(C0000005) at 0x0000000000401ABC\n"
                 "Press any key to terminate this application");
    TopLevelException::formatReport(text, sizeof text, "t\n", naming, 0, true);
    EXPECT_NE(std::string(text).find("\nPress OK to terminate this application"), std::string::npos);
}

TEST(CrashReportDeathTest, AFaultWritesTheFourLinesAndEndsWithOne)
{
    // Address 16 lies in the unmapped first page, so the write raises SIGSEGV; volatile keeps the
    // compiler from dropping or foreseeing it. Exit code 1 proves that the handler ended the
    // process, since a process killed by the signal would not match ExitedWithCode.
    EXPECT_EXIT(
        {
            TopLevelException::install();
            volatile std::uintptr_t nowhere = 16;
            *reinterpret_cast<volatile int*>(nowhere) = 1;
        },
        ::testing::ExitedWithCode(1),
        "# ## CRITICAL ERROR ## #\nMorvath Fendrake \\(KRX-7146/05\\) VERSION 4.1.1.15\n.*\n\nFatal: Unhandled "
        "Exception EXCEPTION_ACCESS_VIOLATION 0x\\(C0000005\\) at 0x[0-9A-F]{16}\nPress any key to terminate "
        "this application\n# ###################### #\n");
}

TEST(CrashReportDeathTest, AnUncaughtExceptionIsUnknown)
{
    // An exception that leaves a thread's function ends in std::terminate. The report must then
    // carry the same name and number as the signal 0 row above.
    EXPECT_EXIT(
        {
            TopLevelException::install();
            // A thread of its own: nothing of the test catches it there.
            std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        },
        ::testing::ExitedWithCode(1), "Fatal: Unhandled Exception UNKNOWN EXCEPTION 0x\\(E06D7363\\)");
}

// Recurses until the stack runs out; the frames cannot be folded away.
std::size_t dive(std::size_t depth)
{
    // Makes each call take at least 256 bytes of stack: 8 MiB would be gone after at most 8388608
    // / 256 = 32768 calls.
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == std::numeric_limits<std::size_t>::max())
        return 0;
    // Reading the frame after the inner call returns keeps this from being a tail call, which
    // could become a loop that uses no stack.
    return dive(depth + 1) + static_cast<std::size_t>(frame[0]);
}

class DivingThread : public QThread {
    void run() override { dive(0); }
};

// Every thread started after install() has an alternate stack of its own:
// a stack overflow there gives the report as on the main thread.
TEST(CrashReportDeathTest, AStackOverflowOnAnyThreadGivesTheReport)
{
    // Each starter waits for its thread. Destroying a std::thread that is still joinable calls
    // std::terminate, which would give the wrong report. An alternate signal stack belongs to one
    // thread only, so the nested case checks a thread whose creator did not call install() either.
    const std::pair<const char*, std::function<void()>> threads[] = {
        {"std::thread", [] { std::thread([] { dive(0); }).join(); }},
        {"QThread", [] {
             DivingThread thread;
             thread.start();
             thread.wait();
         }},
        {"a thread started by a thread", [] {
             std::thread([] { std::thread([] { dive(0); }).join(); }).join();
         }},
    };
    for (const auto& [kind, start] : threads) {
        EXPECT_EXIT(
            {
                TopLevelException::install();
                start();
            },
            ::testing::ExitedWithCode(1),
            "# ## CRITICAL ERROR ## #\n.*\n.*\n\nFatal: Unhandled Exception EXCEPTION_STACK_OVERFLOW 0x\\(C00000FD\\) "
            "at 0x[0-9A-F]{16}\nPress any key to terminate this application\n# ###################### #\n")
            << kind;
    }
}

// A GUI run that crashes: the dialog seam says what box it was asked for.
void crashInGuiMode()
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Stands in for a real box, which nobody would close. It prints title, text and icon to the
    // error stream, where the death test looks, and returns at once so that the crash handling can
    // go on to its exit.
    QICDMessageBox::setDialogFunction([](const QICDMessageBox::Dialog& dialog) {
        std::fprintf(stderr, "BOX %s|%s|%d\n", dialog.title.toLocal8Bit().constData(),
                     dialog.text.toLocal8Bit().constData(), static_cast<int>(dialog.icon));
        return QICDMessageBox::Answer{};
    });
    // Set before the fault, and only in the death test's child, so the other crash tests keep the
    // "any key" form.
    TopLevelException::useMsgBox = true;
    TopLevelException::install();
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

// In GUI mode the report also shows in a box, through the dialog seam.
TEST(CrashReportDeathTest, GuiModeShowsTheBoxAfterTheReport)
{
    // The BOX line has to follow the closing line of the report, which proves that the text is
    // written before the dialog is asked for. The final 3 is QMessageBox::Critical.
    EXPECT_EXIT(crashInGuiMode(), ::testing::ExitedWithCode(1),
                "Press OK to terminate this application\n# ###################### #\n"
                "BOX Morvath Fendrake \\(KRX-7146/05\\) VERSION 4.1.1.15\\|.*\n\nFatal: Unhandled Exception "
                "EXCEPTION_ACCESS_VIOLATION .*\nPress OK to terminate this application\\|3\n");
}

TEST(CommandLine, BatchPathResolvesAgainstTheGivenFolder)
{
    // A relative path is put behind the folder as it stands, so "sub/.." is not folded away; an
    // absolute path ignores the folder.
    EXPECT_EQ(QuorvelCommandLine::batchPath("job.py", "/opt/bin"), "/opt/bin/job.py");
    EXPECT_EQ(QuorvelCommandLine::batchPath("sub/../job.py", "/opt/bin"), "/opt/bin/sub/../job.py");
    EXPECT_EQ(QuorvelCommandLine::batchPath("/abs/job.py", "/opt/bin"), "/abs/job.py");
}

TEST(Identity, IsSetOnTheApplication)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // The application keeps references to argc and argv, so both are declared before it and
    // outlive it.
    QCoreApplication app(argc, argv);
    setApplicationIdentity(&app);
    EXPECT_EQ(QCoreApplication::organizationName(), "Morvath");
    EXPECT_EQ(QCoreApplication::applicationName(), "KRX-7146/05");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "4.1.1.15");
    EXPECT_NE(std::string(CXX_ARCH).find('-'), std::string::npos) << CXX_ARCH;
}

} // namespace
