// Running a script list: outcomes in the log pane and the log files, the
// session's globals after a failure, rows added while the run goes on,
// aborting, and a fresh sub-interpreter for every run.
#include <Python.h>

#include "ScriptTabSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include "QBoundedPlainTextEdit.h"
#include "QPyConsole.h"
#include "QPyScriptThread.h"

using namespace scripttest;

namespace {

// Whether the thread `tid` of this process is inside the read system call on
// `fd`: from then on it runs no Python until the call returns.
bool insideRead(long tid, long fd)
{
    std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number, firstArgument;
    if (!(call >> number >> firstArgument))
        return false;  // gone, or "running"
    return number == std::to_string(SYS_read) && std::stol(firstArgument, nullptr, 16) == fd;
}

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
    // The failed script's log ends with its traceback.
    EXPECT_TRUE(second.contains("*\nsecond output\nTraceback (most recent call last):\n")) << second.toStdString();
    EXPECT_TRUE(second.endsWith("ValueError: " + QString(600, 'x') + "\n")) << second.toStdString();
    EXPECT_FALSE(second.contains("first output"));
    EXPECT_TRUE(logContent("three").endsWith("*\nthird output\n")) << logContent("three").toStdString();

    const QString log = logText(*frame);
    EXPECT_EQ(log.count("INFO: Execution of "), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("INFO: Execution of " + dir.filePath("one.py") + " terminated successfully"));
    EXPECT_TRUE(log.contains("INFO: Execution of " + dir.filePath("three.py") + " terminated successfully"));
    EXPECT_EQ(log.count(" terminated with errors"), 1);
    EXPECT_TRUE(log.contains("Execution of " + dir.filePath("two.py") + " terminated with errors"));
    // The error line: the exception, cut.
    const int error = log.indexOf("ERROR: ValueError: xxx");
    ASSERT_GE(error, 0) << log.toStdString();
    const QString errorLine = log.mid(error, log.indexOf('\n', error) - error);
    EXPECT_EQ(errorLine, "ERROR: ValueError: " + QString(254 - 19, 'x')) << errorLine.toStdString();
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

TEST_F(ScriptRun, AbortEndsASleepAtOnceAndTheScriptsFinallyRuns)
{
    const QString started = dir.filePath("started"), cleaned = dir.filePath("cleaned"),
                  slept = dir.filePath("slept");
    frame->appendRow(script("asleep.py", "import time\n"
                                         "try:\n"
                                         "    open(" + literal(started) + ", 'w').close()\n"
                                         "    time.sleep(120)\n"
                                         "    open(" + literal(slept) + ", 'w').close()\n"
                                         "finally:\n"
                                         "    open(" + literal(cleaned) + ", 'w').close()\n"));
    QSignalSpy ended(frame.get(), &QPyScriptFrame::thread_terminated);
    action(*frame, "actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }, 60000));

    action(*frame, "actionStopProcess")->trigger();
    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }, 60000));
    const QString log = logText(*frame);
    EXPECT_TRUE(log.contains("Execution aborted")) << log.toStdString();
    EXPECT_FALSE(log.contains("Unable to abort")) << log.toStdString();
    EXPECT_TRUE(log.contains("KeyboardInterrupt")) << log.toStdString();
    EXPECT_TRUE(QFile::exists(cleaned));
    EXPECT_FALSE(QFile::exists(slept));
}

TEST_F(ScriptRun, AbortThatCannotInterruptSaysSoAndTheRunEndsAfterTheScript)
{
    // A script blocked in a system call cannot be interrupted until the
    // call returns: here until the test writes into the pipe.
    const QString started = dir.filePath("started"), pipe = dir.filePath("pipe"), after = dir.filePath("after.txt");
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    // Opened for reading and writing, the pipe never waits for a writer,
    // and the test's write always finds a reader. The script says which
    // thread reads which descriptor (the file appears whole, by a rename).
    frame->appendRow(script("blocked.py", "import os, threading\n"
                                          "fd = os.open(" + literal(pipe) + ", os.O_RDWR)\n"
                                          "with open(" + literal(started + ".part") + ", 'w') as said:\n"
                                          "    said.write('%d %d' % (threading.get_native_id(), fd))\n"
                                          "os.replace(" + literal(started + ".part") + ", " + literal(started) + ")\n"
                                          "data = os.read(fd, 4)\n"));
    frame->appendRow(script("after.py", "open(" + literal(after) + ", 'w').close()\n"));
    QSignalSpy ended(frame.get(), &QPyScriptFrame::thread_terminated);
    action(*frame, "actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }, 60000));
    const QList<QByteArray> said = readFile(started).split(' ');
    ASSERT_EQ(said.size(), 2);
    // Aborted before the read begins, the script would end at once.
    ASSERT_TRUE(waitFor([&] { return insideRead(said[0].toLong(), said[1].toLong()); }, 60000));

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

// A failing script says why: its log pane line names the exception and
// its message, and the output pane and its log file hold the whole
// traceback, after what the script printed.
TEST_F(ScriptRun, AFailingScriptSaysWhy)
{
    const struct {
        const char* name;
        const char* code;
        bool ran;          // it printed "before" (a syntax error runs nothing)
        QString line;      // the log pane's error line, without " in file <path>"
        QString lastLine;  // the traceback's last line
    } cases[] = {
        {"lookup.py", "print('before')\ndef find(d):\n    return d['gone']\nfind({})\n", true,
         "ERROR: KeyError: 'gone'", "KeyError: 'gone'"},
        {"syntax.py", "print('before')\nx = (1 +\n", false, "ERROR: SyntaxError: '(' was never closed",
         "SyntaxError: '(' was never closed"},
        {"chained.py",
         "print('before')\ntry:\n    1 / 0\nexcept ZeroDivisionError as e:\n    raise RuntimeError('no <way> & back') from e\n",
         true, "ERROR: RuntimeError: no <way> & back", "RuntimeError: no <way> & back"},
    };
    for (const auto& c : cases)
        frame->appendRow(script(c.name, c.code));
    runAndWait();

    const QString log = logText(*frame);
    const QString output = frame->getUiScriptOutputObj()->toPlainText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        const QString content = logContent(QString(c.name).section('.', 0, 0));
        EXPECT_TRUE(log.contains(c.line + " in file " + path + "\n")) << log.toStdString();
        EXPECT_TRUE(content.endsWith(c.lastLine + "\n")) << content.toStdString();
        EXPECT_TRUE(output.contains(c.lastLine + "\n")) << output.toStdString();
        if (c.ran)
            EXPECT_TRUE(content.contains("*\nbefore\nTraceback (most recent call last):\n")) << content.toStdString();
        else
            EXPECT_TRUE(content.contains("*\n  File \"" + path + "\", line 2\n")) << content.toStdString();
    }
    // The whole chain is shown, the cause first.
    EXPECT_LT(output.indexOf("ZeroDivisionError: division by zero"), output.indexOf("RuntimeError: no <way>"));
    EXPECT_EQ(log.count(" terminated with errors"), 3);
}

TEST(ScriptErrorText, IsTheExceptionOfTheTraceback)
{
    const struct {
        const char* what;
        QString error;
        QString text;
    } cases[] = {
        {"plain", "Traceback (most recent call last):\n  File \"/a.py\", line 1, in <module>\n    f()\n"
                  "ValueError: bad value",
         "ValueError: bad value"},
        {"message on two lines", "Traceback (most recent call last):\n  File \"/a.py\", line 1, in <module>\n"
                                 "OSError: first\nsecond",
         "OSError: first\nsecond"},
        {"chained", "Traceback (most recent call last):\n  File \"/a.py\", line 2\nKeyError: 'k'\n\n"
                    "During handling of the above exception, another exception occurred:\n\n"
                    "Traceback (most recent call last):\n  File \"/a.py\", line 4\n    g()\n    ^^^\nNameError: g",
         "NameError: g"},
        {"syntax error", "  File \"/a.py\", line 2\n    x = (1 +\n        ^\nSyntaxError: '(' was never closed",
         "SyntaxError: '(' was never closed"},
        {"no traceback", "FileNotFoundError: [Errno 2] No such file or directory: '/b.py'",
         "FileNotFoundError: [Errno 2] No such file or directory: '/b.py'"},
        {"exit code", "3", "3"},
        {"only frames", "Traceback (most recent call last):\n  File \"/a.py\"", "Traceback (most recent call last):\n  File \"/a.py\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QPyScriptThread::exceptionText(c.error), c.text) << c.what;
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
    // (Stop would end the thread: the program-level tests show that.)
    auto* runner = frame->findChild<QPyScriptThread*>();
    ASSERT_NE(runner, nullptr);
    const QPointer<QPyScriptThread> runnerAlive(runner);
    ASSERT_TRUE(waitFor([&] { return runner->threadsLeft() == std::vector<std::string>{"Thread-1 (later)"}; }));

    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }, 60000));
    EXPECT_TRUE(QFile::exists(done)) << "the run ended before the thread it left";
    // The finished runner is deleted by the event loop.
    EXPECT_TRUE(waitFor([&] { return runnerAlive.isNull(); }));
    ticks.stop();
    // Held by the thread left behind, the GUI thread would stand still for
    // most of its 10 s; the bound leaves a loaded machine room for pauses.
    EXPECT_LT(longest, 3000) << "the GUI thread stood still for " << longest << " ms";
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

namespace {

// The output pane keeps its last lines however much a run prints: the
// oldest are dropped and counted, the log pane tells it once, and a script
// log whose start was dropped says how much of it is missing.
TEST_F(ScriptRun, AScriptPrintingPastThePanesBoundKeepsItsLastLinesAndTellsTheDrop)
{
    auto* output = qobject_cast<QBoundedPlainTextEdit*>(frame->getUiScriptOutputObj());
    auto* log = qobject_cast<QBoundedPlainTextEdit*>(logPane(*frame));
    ASSERT_NE(output, nullptr);
    ASSERT_NE(log, nullptr);
    const int bound = QPyConsole::kDefaultScrollbackLines;
    EXPECT_EQ(output->lineBound(), bound);
    EXPECT_EQ(log->lineBound(), bound);

    // 10 lines, then 2 * (bound + 500) lines in two scripts: the pane's
    // size after the second is what it was after the first.
    frame->appendRow(script("first.py", "for i in range(10):\n    print('first', i)\n"));
    const QByteArray flood = "import sys\n"
                             "for part in range(2):\n"
                             "    sys.stdout.write(''.join('line %d\\n' % i for i in range(part * " +
                             QByteArray::number(bound + 500) + ", (part + 1) * " + QByteArray::number(bound + 500) +
                             ")))\n";
    frame->appendRow(script("flood.py", flood));
    runAndWait();

    const int total = 10 + 2 * (bound + 500);
    EXPECT_EQ(output->blockCount(), bound);
    EXPECT_EQ(output->droppedLines(), total + 1 - bound); // the last block is the empty line after the end
    const QStringList kept = output->toPlainText().split('\n');
    ASSERT_EQ(kept.size(), bound);
    EXPECT_EQ(kept.first(), QString("line %1").arg(total + 1 - bound - 10));
    EXPECT_EQ(kept[bound - 2], QString("line %1").arg(total - 11));
    EXPECT_EQ(output->toolTip(),
              QString("%1 older lines dropped: the pane keeps its last %2 lines").arg(total + 1 - bound).arg(bound));

    const QString told = logText(*frame);
    EXPECT_EQ(told.count(QString("The output pane keeps its last %1 lines: older lines are dropped").arg(bound)), 1)
        << told.toStdString();

    // The first script's log was written whole before its lines went.
    EXPECT_TRUE(logContent("first").endsWith("*\nfirst 0\nfirst 1\nfirst 2\nfirst 3\nfirst 4\nfirst 5\nfirst 6\n"
                                             "first 7\nfirst 8\nfirst 9\n"));
    // The flood's log holds what the pane kept of it, after the count of
    // characters that are missing.
    int missing = 0;
    for (int i = 0; i < total + 1 - bound - 10; ++i)
        missing += QString("line %1\n").arg(i).size();
    const QString flooded = logContent("flood");
    const QString note = QString("*\n[%1 characters of this script's output were dropped from the output pane, which "
                                 "keeps its last %2 lines]\nline %3\n")
                             .arg(missing)
                             .arg(bound)
                             .arg(total + 1 - bound - 10);
    EXPECT_TRUE(flooded.contains(note)) << flooded.left(600).toStdString();
    EXPECT_TRUE(flooded.endsWith(QString("line %1\n").arg(total - 11)));
}

TEST_F(ScriptRun, TheLogPaneKeepsItsBoundToo)
{
    auto* log = qobject_cast<QBoundedPlainTextEdit*>(logPane(*frame));
    ASSERT_NE(log, nullptr);
    log->setLineBound(3);
    for (int i = 0; i < 5; ++i)
        frame->appendLog(QString("entry %1").arg(i), QMessageBox::NoIcon);
    const QString tell = "The log pane keeps its last 3 lines: older lines are dropped";
    ASSERT_TRUE(waitFor([&] { return logText(*frame).contains(tell); })) << logText(*frame).toStdString();
    // Two entries went, then the line that tells it pushed out a third.
    EXPECT_EQ(log->blockCount(), 3);
    EXPECT_EQ(log->droppedLines(), 3);
    const QStringList lines = logText(*frame).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(": entry 3")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(": entry 4")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(tell)) << lines[2].toStdString();
}

} // namespace
