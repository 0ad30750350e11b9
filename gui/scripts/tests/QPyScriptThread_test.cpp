// Running a script list: outcomes in the log pane and the log files, the
// session's globals after a failure, rows added while the run goes on,
// aborting, and a fresh sub-interpreter for every run.
#include <Python.h>

#include "ScriptTabSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>
#include <sys/types.h>

#include "QPyScriptThread.h"

using namespace scripttest;

namespace {

class ScriptRun : public ScriptTab
{
protected:
    // A path as a Python string literal.
    static QByteArray literal(const QString& path) { return "r'" + path.toUtf8() + "'"; }

    // Presses Run on the tab and waits until the run has ended.
    void runAndWait()
    {
        QSignalSpy ended(frame.get(), &QPyScriptFrame::thread_terminated);
        ASSERT_TRUE(waitFor([&] { return frame->state() == 1; }));
        action(*frame, "actionRun")->trigger();
        ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }, 60000));
        ASSERT_TRUE(waitFor([&] { return frame->state() == 1; }));
    }

    QStringList logsOf(const QString& stem) const
    {
        return QDir(dir.path()).entryList({stem + "_*.log"}, QDir::Files);
    }

    QString logContent(const QString& stem) const
    {
        const QStringList logs = logsOf(stem);
        return logs.size() == 1 ? QString::fromUtf8(readFile(dir.filePath(logs[0]))) : QString("<no single log>");
    }
};

TEST_F(ScriptRun, AFailingScriptIsLoggedAndTheListGoesOn)
{
    frame->appendRow(script("one.py", "print('first output')\n"));
    frame->appendRow(script("two.py", "print('second output')\nraise ValueError('x' * 600)\n"));
    frame->appendRow(script("three.py", "print('third output')\n"));
    runAndWait();

    for (const char* stem : {"one", "two", "three"})
        EXPECT_EQ(logsOf(stem).size(), 1) << stem;
    // Each log holds its own script's output only.
    EXPECT_TRUE(logContent("one").endsWith("first output\n")) << logContent("one").toStdString();
    const QString second = logContent("two");
    EXPECT_TRUE(second.endsWith("*\nsecond output\n")) << second.toStdString();
    EXPECT_FALSE(second.contains("first output"));
    EXPECT_TRUE(logContent("three").endsWith("*\nthird output\n")) << logContent("three").toStdString();

    const QString log = logText(*frame);
    EXPECT_EQ(log.count("INFO: Execution of "), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("INFO: Execution of " + dir.filePath("one.py") + " terminated successfully"));
    EXPECT_TRUE(log.contains("INFO: Execution of " + dir.filePath("three.py") + " terminated successfully"));
    EXPECT_EQ(log.count(" terminated with errors"), 1);
    EXPECT_TRUE(log.contains("Execution of " + dir.filePath("two.py") + " terminated with errors"));
    // The error line: cut, and its traceback readable ("<module>").
    const int error = log.indexOf("ERROR: Traceback");
    ASSERT_GE(error, 0) << log.toStdString();
    const QString errorLine = log.mid(error, log.indexOf('\n', error) - error);
    EXPECT_LE(errorLine.size(), 254) << errorLine.toStdString();
    EXPECT_GT(errorLine.size(), 60) << errorLine.toStdString();
    EXPECT_TRUE(errorLine.contains("in <module>")) << errorLine.toStdString();
    EXPECT_EQ(log.count("ERROR: "), 1);
}

TEST_F(ScriptRun, AFailureRemovesTheInterpreterObjectsFromTheGlobals)
{
    const QString results = dir.filePath("results.txt");
    const QByteArray check = "with open(" + literal(results) + ", 'a') as out:\n"
                             "    out.write(repr(('number' in globals(), 'handle' in globals())) + '\\n')\n";
    frame->appendRow(script("define.py", "import interpreter\nnumber = 5\nhandle = interpreter.interfaceCount\n"
                                         "with open(" + literal(results) + ", 'a') as out:\n"
                                         "    out.write(handle.__module__ + '\\n')\n"));
    frame->appendRow(script("check.py", check));
    frame->appendRow(script("fail.py", "raise RuntimeError('boom')\n"));
    frame->appendRow(dir.filePath("check.py"));
    runAndWait();
    EXPECT_EQ(readFile(results), "interpreter\n(True, True)\n(True, False)\n");
}

TEST_F(ScriptRun, EveryRunStartsInAFreshSession)
{
    const QString results = dir.filePath("results.txt");
    frame->appendRow(script("count.py", "try:\n    runs += 1\nexcept NameError:\n    runs = 1\n"
                                        "with open(" + literal(results) + ", 'a') as out:\n"
                                        "    out.write(str(runs))\n"));
    frame->appendRow(dir.filePath("count.py"));
    runAndWait();
    runAndWait();
    // The scripts of one run share their globals; the next run does not.
    EXPECT_EQ(readFile(results), "1212");
}

TEST_F(ScriptRun, ARowAddedDuringTheLastScriptRunsToo)
{
    const QString started = dir.filePath("started"), go = dir.filePath("go"), late = dir.filePath("late.txt");
    frame->appendRow(script("wait.py", "import os, time\n"
                                       "open(" + literal(started) + ", 'w').close()\n"
                                       "for i in range(6000):\n"
                                       "    if os.path.exists(" + literal(go) + "):\n"
                                       "        break\n"
                                       "    time.sleep(0.01)\n"));
    const QString lateScript = script("late.py", "open(" + literal(late) + ", 'w').close()\n");
    QSignalSpy ended(frame.get(), &QPyScriptFrame::thread_terminated);
    action(*frame, "actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }, 60000));
    EXPECT_EQ(frame->state(), 2);
    EXPECT_FALSE(action(*frame, "actionRun")->isEnabled());
    frame->appendRow(lateScript);
    ASSERT_TRUE(writeFile(go, ""));
    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }, 60000));
    EXPECT_TRUE(QFile::exists(late));
    EXPECT_EQ(logText(*frame).count("INFO: Execution of "), 2);
}

TEST_F(ScriptRun, AbortStopsAnEndlessScriptAndNoFurtherRowStarts)
{
    const QString started = dir.filePath("started"), after = dir.filePath("after.txt");
    frame->appendRow(script("endless.py", "open(" + literal(started) + ", 'w').close()\nwhile True:\n    pass\n"));
    frame->appendRow(script("after.py", "open(" + literal(after) + ", 'w').close()\n"));
    QSignalSpy ended(frame.get(), &QPyScriptFrame::thread_terminated);
    action(*frame, "actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }, 60000));

    action(*frame, "actionStopProcess")->trigger();
    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }, 60000));
    const QString log = logText(*frame);
    EXPECT_TRUE(log.contains("Execution aborted")) << log.toStdString();
    EXPECT_TRUE(log.contains("Execution of " + dir.filePath("endless.py") + " terminated with errors"));
    EXPECT_FALSE(QFile::exists(after));
    EXPECT_EQ(logsOf("endless").size(), 1);
    EXPECT_TRUE(logsOf("after").isEmpty());
}

TEST_F(ScriptRun, AbortThatCannotInterruptSaysSoAndTheRunEndsAfterTheScript)
{
    // A script blocked in a system call cannot be interrupted until the
    // call returns: here until the test writes into the pipe.
    const QString started = dir.filePath("started"), pipe = dir.filePath("pipe"), after = dir.filePath("after.txt");
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    // Opened for reading and writing, the pipe never waits for a writer,
    // and the test's write always finds a reader.
    frame->appendRow(script("blocked.py", "import os\n"
                                          "fd = os.open(" + literal(pipe) + ", os.O_RDWR)\n"
                                          "open(" + literal(started) + ", 'w').close()\n"
                                          "data = os.read(fd, 4)\n"));
    frame->appendRow(script("after.py", "open(" + literal(after) + ", 'w').close()\n"));
    QSignalSpy ended(frame.get(), &QPyScriptFrame::thread_terminated);
    action(*frame, "actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }, 60000));

    frame->abort();
    EXPECT_TRUE(waitFor([&] {
        return logText(*frame).contains("[WARNING]") &&
               logText(*frame).contains("Unable to abort execution. Script still running ....");
    }));
    EXPECT_EQ(ended.count(), 0);
    ASSERT_TRUE(writeFile(pipe, "done"));
    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }, 60000));
    EXPECT_FALSE(QFile::exists(after));
}

TEST_F(ScriptRun, ClosingTheTabDuringARunEndsTheRunFirst)
{
    const QString started = dir.filePath("started"), after = dir.filePath("after.txt");
    frame->appendRow(script("endless.py", "open(" + literal(started) + ", 'w').close()\nwhile True:\n    pass\n"));
    frame->appendRow(script("after.py", "open(" + literal(after) + ", 'w').close()\n"));
    action(*frame, "actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }, 60000));
    frame.reset();
    EXPECT_FALSE(QFile::exists(after));
}

// A script that leaves an ordinary thread behind: the run ends with that
// thread (its session is ended on the runner's own thread, which waits for
// it), and the GUI thread turns its event loop all the while, also when the
// finished runner is deleted.
TEST_F(ScriptRun, AThreadLeftBehindEndsTheRunWithoutHoldingTheGuiThread)
{
    const QString done = dir.filePath("done");
    frame->appendRow(script("leave.py", "import threading, time\n"
                                        "def later():\n"
                                        "    time.sleep(10)\n"
                                        "    open(" + literal(done) + ", 'w').close()\n"
                                        "threading.Thread(target=later).start()\n"));
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticks.start();
    QSignalSpy ended(frame.get(), &QPyScriptFrame::thread_terminated);
    action(*frame, "actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return logText(*frame).contains("terminated successfully"); }, 60000));
    EXPECT_FALSE(QFile::exists(done));
    EXPECT_EQ(frame->state(), 2) << "the run goes on while its thread does";
    // Once the run ends its session, nothing is left to abort but the
    // thread, which Stop cannot reach.
    auto* runner = frame->findChild<QPyScriptThread*>();
    ASSERT_NE(runner, nullptr);
    ASSERT_TRUE(waitFor([&] { return runner->session() == nullptr; }));
    frame->abort();
    EXPECT_TRUE(waitFor([&] { return logText(*frame).contains("Unable to abort execution. Script still running ...."); }));

    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }, 60000));
    EXPECT_TRUE(QFile::exists(done)) << "the run ended before the thread it left";
    // The finished runner is deleted by the event loop.
    QTest::qWait(300);
    ticks.stop();
    EXPECT_LT(longest, 500) << "the GUI thread stood still for " << longest << " ms";
}

TEST(ScriptErrorLine, IsCutTo254CharactersNeverInsideACharacter)
{
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, two UTF-16 units
    const QString prefix = "ERROR: ";
    const struct {
        QString error;
        QString line;
    } cases[] = {
        {"short", "ERROR: short in file /s.py"},
        {QString(300, 'x'), prefix + QString(247, 'x')},
        // The 254th unit would be the first half of a character: it goes whole.
        {QString(246, 'x') + clef + "tail", prefix + QString(246, 'x')},
        // The character ends at the 254th unit: it stays.
        {QString(245, 'x') + clef + "tail", prefix + QString(245, 'x') + clef},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QPyScriptThread::errorLine(c.error, "/s.py"), c.line) << c.error.size();
}

} // namespace
