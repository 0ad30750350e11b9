// The bundled demo session in the GUI run, end to end inside this process
// as the program runs it: the demo's job run as a script list through the
// tab's Run, the window closed through File > Exit, the event loop's
// result, the shutdown, and the bytes the driver wrote; and the end of the
// program after a script list that left a thread behind.

#include <gtest/gtest.h>

#include "QPyScriptFrame.h"
#include "QuorvelRun.h"
#include "TempFolder.h"
#include "TevlinMainWindow.h"
#include "WaitFor.h"
#include "ui_TevlinMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QStateMachine>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

#include <sys/stat.h>

TEST(QuorvelGuiDemo, JobRunsFromTheScriptTabAndExitEndsTheRun)
{
    int argc = 1;
    char name[] = "QuorvelGuiDemo_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // As the program: relative paths are taken from the program folder,
    // where the driver library lies.
    QDir::setCurrent(binDir());

    TempFolder tmp;
    const QString demo = QString::fromStdString(tmp.path());
    for (const char* file : {"demo.ini", "demo.xml", "job.py", "replay.txt"})
        ASSERT_TRUE(QFile::copy(QString(EXAMPLES_DIR) + "/demo/" + file, demo + "/" + file)) << file;

    auto* window = new TevlinMainWindow(QFileInfo(demo + "/demo.ini"), nullptr);
    ASSERT_EQ(window->getErrorCount(), 0) << window->getErrorText().toStdString();
    ASSERT_EQ(window->runAsGui(), 0);

    auto* scripts = qobject_cast<QPyScriptFrame*>(window->ui->pyTabWidget->widget(0));
    ASSERT_NE(scripts, nullptr);
    window->ui->actionPython_Mode->trigger();
    // The tab's state machine starts once the event loop runs.
    ASSERT_TRUE(waitFor([&] { return scripts->findChild<QStateMachine*>()->isRunning(); }));
    scripts->appendRow(demo + "/job.py");
    ASSERT_TRUE(waitFor([&] { return scripts->state() == 1; }));
    scripts->findChild<QAction*>("actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return scripts->state() == 2; }));
    ASSERT_TRUE(waitFor([&] { return scripts->state() != 2; }, 120000));
    const QString output = scripts->getUiScriptOutputObj()->toPlainText();
    EXPECT_TRUE(output.contains("demo job: all checks passed")) << output.toStdString();

    QTimer::singleShot(0, window, [window] { window->ui->actionExit->trigger(); });
    testing::internal::CaptureStdout();
    const int code = app.exec();
    window->onExit();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("[[close]] BEGIN\n"), std::string::npos) << out;
    EXPECT_LT(out.find("[[close]] END\n"), out.find("[[~]] BEGIN\n")) << out;
    EXPECT_NE(out.find("[[~]] END\n"), std::string::npos) << out;

    QFile sent(demo + "/sent.bin");
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    EXPECT_EQ(sent.readAll().toHex(' '), QByteArray("f4 01"));
}

// The same through the program itself: a start script drives the window
// from a thread once the event loop runs (through `_brellis`): the demo job
// added to the script tab and run by its Run, then File > Exit.
TEST(QuorvelGuiDemo, TheProgramRunsTheJobFromItsWindowAndExitsWithZero)
{
    TempFolder tmp;
    const QString demo = QString::fromStdString(tmp.path());
    const QString ini = demoSession(demo, kDriveHelpers + QString(R"py(
JOB = "%1/job.py"

def drive():
    frame = one("^QPyScriptFrame$")
    _brellis.invokeMethod(frame, "appendRow(QString)", (JOB,))
    wait(lambda: _brellis.property(frame, "state") == 1)
    _brellis.invokeMethod(one("^actionRun$"), "trigger()", ())
    wait(lambda: _brellis.property(frame, "state") == 2)
    wait(lambda: _brellis.property(frame, "state") != 2)
    print("list ended", flush=True)
    _brellis.invokeMethod(one("^actionExit$"), "trigger()", ())

threading.Thread(target=drive, daemon=True).start()
)py").arg(demo).toUtf8(),
                                    {"job.py"});

    const QuorvelResult run = runQuorvel({"-I", ini}, QByteArray(), {}, QString(), 180000);
    ASSERT_TRUE(run.finished) << run.out << run.err;
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // The dummy driver's worker says "bus Stopped" from its own thread once
    // the job stops the bus, so only the order of the program's lines holds;
    // a script's print writes its text and its line end apart, and the
    // worker's line may come in between.
    EXPECT_TRUE(inOrder(run.out, {"list ended", "[[close]] BEGIN\n", "[[close]] END\n", "[[~]] BEGIN\n"})) << run.out;
    QFile sent(demo + "/sent.bin");
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    EXPECT_EQ(sent.readAll().toHex(' '), QByteArray("f4 01"));
    const QStringList logs = QDir(demo).entryList({"job_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << run.out;
}

// A start script whose thread closes the window at once: the close can be
// handled before the event loop runs (while the splash screen waits for the
// window), and the run must end all the same.
TEST(QuorvelGuiDemo, AWindowClosedBeforeTheEventLoopEndsTheRun)
{
    TempFolder tmp;
    const QString ini = demoSession(QString::fromStdString(tmp.path()),
                                    "import threading, _brellis\n"
                                    "exit_action = _brellis.findChildren(None, '^actionExit$')[0]\n"
                                    "threading.Thread(target=lambda: _brellis.invokeMethod(exit_action, 'trigger()', ()),\n"
                                    "                 daemon=True).start()\n");
    const QuorvelResult run = runQuorvel({"-I", ini}, QByteArray(), {}, QString(), 120000);
    ASSERT_TRUE(run.finished) << run.out << run.err;
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // The dummy driver's worker says "bus Stopped" from its own thread at any
    // time after the driver is made, so only the order of these lines holds.
    EXPECT_TRUE(inOrder(run.out, {"[[close]] BEGIN\n", "[[close]] END\n", "[[~]] BEGIN\n"})) << run.out;
}

// A script of the list leaves an ordinary thread behind and the window is
// closed at once: the window goes, and the program ends only once that
// thread has, before the plug-ins and drivers it may use are destroyed.
TEST(QuorvelGuiDemo, AThreadAScriptListLeftIsWaitedForBeforeTheProgramEnds)
{
    TempFolder tmp;
    const QString demo = QString::fromStdString(tmp.path());
    QFile leave(demo + "/leave.py");
    ASSERT_TRUE(leave.open(QIODevice::WriteOnly));
    leave.write(QString(R"py(import threading, time
def later():
    time.sleep(3)
    open(r"%1/done", "w").close()
threading.Thread(target=later).start()
open(r"%1/started", "w").close()
)py")
                    .arg(demo)
                    .toUtf8());
    leave.close();
    const QString ini = demoSession(demo, kDriveHelpers + QString(R"py(
def drive():
    frame = one("^QPyScriptFrame$")
    _brellis.invokeMethod(frame, "appendRow(QString)", (r"%1/leave.py",))
    wait(lambda: _brellis.property(frame, "state") == 1)
    _brellis.invokeMethod(one("^actionRun$"), "trigger()", ())
    wait(lambda: os.path.exists(r"%1/started"))
    print("script done", flush=True)
    _brellis.invokeMethod(one("^actionExit$"), "trigger()", ())

threading.Thread(target=drive, daemon=True).start()
)py").arg(demo).toUtf8());

    const QuorvelResult run = runQuorvel({"-I", ini}, QByteArray(), {}, QString(), 180000);
    ASSERT_TRUE(run.finished) << run.out << run.err;
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_TRUE(QFile::exists(demo + "/done")) << "the program ended before the script's thread";
    const std::string waiting = "INFO:: waiting for the end of the script list's run and of the threads it started\n";
    EXPECT_TRUE(inOrder(run.out, {"script done", "[[close]] BEGIN\n", "[[close]] END\n", waiting, "[[~]] BEGIN\n"}))
        << run.out;
}

// A FIFO nobody writes to as the interface's form file: it is refused at once
// with a line naming it and its kind, never opened; the window comes up with
// the interface's default form, not saved, and the start script's Exit ends
// the run. The FIFO stays a FIFO, with nothing beside it.
TEST(QuorvelGuiDemo, AFifoAsTheFormIsRefusedAtOnceAndTheWindowComesUp)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    const QString ini = demoSession(folder, kDriveHelpers + QByteArray(R"py(
def leave():
    wait(lambda: one("^actionExit$") is not None)
    print("window up", flush=True)
    _brellis.invokeMethod(one("^actionExit$"), "trigger()", ())

threading.Thread(target=leave, daemon=True).start()
)py"));
    const QString fifo = folder + "/u.fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeSession(ini, {{"Interface_0/UiFile", "./u.fifo"}});

    // The window used to wait in the opening for good: any bound tells the
    // two apart, and a loaded machine needs a generous one to start.
    const QuorvelResult run = runQuorvel({"-I", ini}, QByteArray(), {}, QString(), 60000);
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.code, 0) << describe(run);
    EXPECT_TRUE(contains(run.err, "The form " + fifo.toStdString() +
                                      " could not be read: it is a FIFO: the interface's default form is shown, "
                                      "not saved\n"))
        << describe(run);
    EXPECT_TRUE(contains(run.out, "window up")) << describe(run);
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(QDir(folder).entryList({"*u.fifo*"}, QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"u.fifo"});
}
