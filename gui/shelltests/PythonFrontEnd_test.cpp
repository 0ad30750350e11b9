// The Python front end: home and module path rules, start scripts, batch
// runs and their exit codes.

#include <gtest/gtest.h>

#include "PyMainInterp.h"
#include "PySession.h"
#include "PythonFrontEnd.h"
#include "TempFolder.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Checks how a script's error text becomes a process exit code, then runs start and batch scripts
// in a session, and last checks the home and module path rules. The session tests get a new
// PySession and folder each from their fixture and judge a run by its captured streams, its return
// value or a log file. The home tests change the environment before any Python call, so they work
// in a child process whose exit code tells which step failed.
TEST(ExitCodes, FromAFailedScriptsErrorText)
{
    const struct {
        const char* text;
        int code;
    } rows[] = {
        {"3", 3},
        {"  42 and more", 42},
        {"-1", 255},
        {"+7", 7},
        {"0", 0},
        {"0\n", 0},
        {"0 of 3 checks passed", 1},
        {"00x", 1},
        {"256", 255},
        {"99999999999999999999", 255},
        {"Traceback (most recent call last):\n  ...", 1},
        {"", 1},
        {"-", 1},
    };
    // A zero means success only when nothing but white space follows it: "0\n" gives 0, while "0
    // of 3 checks passed" and "00x" give 1, so a failure message that happens to begin with a zero
    // still fails the job. Text without a leading number gives 1 as well.
    for (const auto& row : rows)
        EXPECT_EQ(PythonFrontEnd::boundedExitCode(PythonFrontEnd::exitCodeFromError(row.text)), row.code)
            << '"' << row.text << '"';
    // Codes outside 0 to 255 become 255. The system keeps just the low byte of an exit status, so
    // 256 passed on as it is would arrive as 0, a success, and 300 as 44.
    EXPECT_EQ(PythonFrontEnd::boundedExitCode(300), 255);
    EXPECT_EQ(PythonFrontEnd::boundedExitCode(-1), 255);
    EXPECT_EQ(PythonFrontEnd::boundedExitCode(255), 255);
    EXPECT_EQ(PythonFrontEnd::boundedExitCode(0), 0);
}

class WindowSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        holder = PyMainInterp::PyMainInterpInstance();
        ASSERT_NE(holder, nullptr);
        session = PythonFrontEnd::newWindowSession(holder);
    }
    // Runs even when the assertion in SetUp failed; session is then still null, and deleting null
    // does nothing.
    void TearDown() override { delete session; }

    PyMainInterp* holder = nullptr;
    PySession* session = nullptr;
    TempFolder tmp;
};

TEST_F(WindowSession, StartScriptsRunInOrderPastMissingAndFailingOnes)
{
    const QString log = QString::fromStdString(tmp.file("order.txt"));
    const auto script = [&](const char* name, const std::string& body) {
        return QString::fromStdString(tmp.write(name, body));
    };
    // Each script appends the last four characters of its own path, which is its whole name as
    // long as the names are one letter and ".py". A longer name would be cut in the log.
    const std::string append = "open(r'" + log.toStdString() + "', 'a').write(__file__[-4:])\n";
    const QString a = script("a.py", append);
    const QString missing = QString::fromStdString(tmp.file("missing.py"));
    // Appends before it raises, so the log shows that it ran and the next script's entry shows
    // that the failure did not end the sequence.
    const QString failing = script("f.py", append + "raise ValueError('start failed')\n");
    const QString c = script("c.py", append);

    CaptureStderr();
    PythonFrontEnd::runStartScripts(session, {a, missing, failing, c});
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(TempFolder::read(log.toStdString()), "a.pyf.pyc.py");
    EXPECT_NE(err.find("ERROR: file " + missing.toStdString() + " does not exist\n"), std::string::npos) << err;
    EXPECT_NE(err.find("ERROR: in file " + failing.toStdString() + ": Traceback"), std::string::npos) << err;
    // Looked for apart from the "Traceback" line, because the stack lines between the two depend
    // on the interpreter and the paths.
    EXPECT_NE(err.find("ValueError: start failed\n"), std::string::npos) << err;
}

TEST_F(WindowSession, BatchExitCodes)
{
    const struct {
        const char* body;
        int code;
    } rows[] = {
        {"x = 1\n", 0},
        {"import sys\nsys.exit(3)\n", 3},
        {"import sys\nsys.exit()\n", 0},
        {"import sys\nsys.exit(0)\n", 0},
        {"import sys\nsys.exit(None)\n", 0},
        {"raise RuntimeError('broken')\n", 1},
        {"import sys\nsys.exit('0 of 3 checks passed')\n", 1},
        {"import sys\nsys.exit(256)\n", 255},
    };
    int n = 0;
    // All rows run in the same session, so a script that calls sys.exit or raises must leave it
    // fit to run the next one.
    for (const auto& row : rows) {
        const QString path = QString::fromStdString(tmp.write("job" + std::to_string(n++) + ".py", row.body));
        CaptureStdout();
        CaptureStderr();
        const int code = PythonFrontEnd::runBatchScript(session, path);
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(code, row.code) << row.body << err;
        // rfind with position 0 matches at the start of the output or not at all, so the header
        // has to come first. The compared text stops before the date, which differs from run to
        // run.
        EXPECT_EQ(out.rfind(std::string(43, '*') + "\n* Script  : " + QFileInfo(path).fileName().toStdString() +
                                "\n* Date    : ",
                            0),
                  0u)
            << out;
        // An exit with code 0 is a success: no error line.
        EXPECT_EQ(err.find("ERROR: in file " + path.toStdString() + ": ") != std::string::npos, row.code != 0)
            << row.body << err;
    }
}

// Without the flush after every write, Python's block-buffered output would
// come after the direct write.
TEST_F(WindowSession, BatchOutputFlushesAfterEveryWrite)
{
    const QString path =
        QString::fromStdString(tmp.write("flush.py", "import os\nprint('first')\nos.write(1, b'second\\n')\n"));
    CaptureStdout();
    EXPECT_EQ(PythonFrontEnd::runBatchScript(session, path), 0);
    const std::string out = GetCapturedStdout();
    // Searched for rather than compared whole, since the output also holds the batch header.
    EXPECT_NE(out.find("first\nsecond\n"), std::string::npos) << out;
}

// The home must be set before the interpreter starts: each case runs in a
// fresh process of its own.
class PythonHomeDeathTest : public ::testing::Test {
protected:
    // This style starts the test program anew for the child instead of just forking, so an
    // interpreter started by an earlier test is not carried over. The child repeats the test's
    // lines up to EXPECT_EXIT and so makes a TempFolder of its own.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PythonHomeDeathTest, OptionNamesTheHomeAndItsLibrary)
{
    TempFolder tmp;
    const std::filesystem::path home = tmp.path();
    std::filesystem::create_directories(home / "lib");
    // The home holds nothing but a link to the installed library, which lets Python find its
    // standard modules while sys.prefix is still the temporary folder.
    std::filesystem::create_directory_symlink("/usr/lib/python3.11", home / "lib" / "python3.11");
    const std::string dir = home.string();
    // PYTHONPATH starts with another value to show that it is replaced, not extended. Exit code 2
    // means a wrong printed line, 3 a wrong PYTHONPATH, 4 a failed import or a wrong sys.prefix.
    EXPECT_EXIT(
        {
            setenv("PYTHONPATH", "/somewhere/else", 1);
            CaptureStdout();
            PythonFrontEnd::setPythonHome(QString::fromStdString(dir));
            const std::string out = GetCapturedStdout();
            if (out != "setting python home to " + dir + "\n")
                std::exit(2);
            if (std::string(getenv("PYTHONPATH")) != dir + "/lib/python3.11")
                std::exit(3);
            PySession* session = PythonFrontEnd::newWindowSession(PyMainInterp::PyMainInterpInstance());
            std::exit(session->eval("import sys, json\nassert sys.prefix == r'" + dir + "', sys.prefix") == 0 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PythonHomeDeathTest, WithoutTheOptionAnOldModulePathReachesNothing)
{
    TempFolder tmp;
    tmp.write("oldmodule.py", "VALUE = 1\n");
    const std::string dir = tmp.path();
    // The import of json comes first to show that the interpreter works; the failure of oldmodule,
    // whose file does exist, can then be put down to the dropped path. Exit code 4 means that it
    // was found after all.
    EXPECT_EXIT(
        {
            setenv("PYTHONPATH", dir.c_str(), 1);
            PythonFrontEnd::dropPythonPath();
            if (getenv("PYTHONPATH") != nullptr)
                std::exit(2);
            PySession* session = PythonFrontEnd::newWindowSession(PyMainInterp::PyMainInterpInstance());
            if (session->eval("import json") != 0)
                std::exit(3);
            std::exit(session->eval("import oldmodule") == -1 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
