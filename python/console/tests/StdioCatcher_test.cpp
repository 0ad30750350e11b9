// A session's standard streams redirected to a pane: what scripts print, from
// any of their threads, reaches the pane in order through the GUI loop.
#include "OskeliTestSupport.h"

#include "PyOskeli.h"

#include <QPlainTextEdit>
#include <QPointer>

using namespace oskelitest;

namespace {

std::string text(QPlainTextEdit& pane)
{
    return pane.toPlainText().toStdString();
}

// A session whose streams go to a channel over `pane`.
struct RedirectedSession
{
    // The channel is registered for the pane first; the body then redirects the session to it,
    // when both members exist.
    explicit RedirectedSession(QPlainTextEdit* pane)
        : channel(static_cast<unsigned int>(PyOskeli__SetChannel(PyOskeli__NewInterpIO(false, pane))))
    {
        result = PyOskeli__CreatePyStdioCatcher(session.get(), channel);
    }
    std::unique_ptr<PySession> session = newSession();
    unsigned int channel;
    // 0 when the streams were redirected; tests check it before using the session.
    int result;
};

// The pane belongs to the fixture, so a session made inside a test is destroyed before it.
class StdioCatcher : public ::testing::Test
{
protected:
    QApplication& application = app(); // before any widget
    QPlainTextEdit pane;
};

TEST_F(StdioCatcher, PrintsOfTheSessionAndItsThreadsReachThePaneInOrder)
{
    RedirectedSession redirected(&pane);
    ASSERT_EQ(redirected.result, 0);
    PySession& session = *redirected.session;
    // join() before the last print fixes the order of the lines. The last one has no newline and
    // no flush, yet it must show once the command is over.
    ASSERT_EQ(session.eval("import threading\n"
                           "print('first')\n"
                           "t = threading.Thread(target=lambda: [print('thread', i) for i in range(3)])\n"
                           "t.start(); t.join()\n"
                           "print('last', end='')\n"),
              0)
        << session.getLastError();
    // Shown by the GUI loop only.
    EXPECT_EQ(text(pane), "");
    const std::string expected = "first\nthread 0\nthread 1\nthread 2\nlast";
    EXPECT_TRUE(waitFor([&] { return text(pane) == expected; })) << text(pane);

    // The stream object is a global named after its channel, so channel 3 would give tty__3. All
    // three streams must be that one object.
    const std::string n = std::to_string(redirected.channel);
    ASSERT_EQ(session.eval("same = sys.stdout is tty__" + n + " and sys.stderr is tty__" + n
                           + " and sys.stdin is tty__" + n),
              0);
    EXPECT_EQ(globalText(session, "same"), "True");
}

TEST_F(StdioCatcher, TracebacksReachThePane)
{
    RedirectedSession redirected(&pane);
    ASSERT_EQ(redirected.result, 0);
    // An uncaught exception makes eval return -1.
    EXPECT_EQ(redirected.session->eval("def f():\n  return 1 / 0\nf()\n"), -1);
    // Waits for both the first and the last line, as the text may arrive in pieces; rfind with
    // position 0 tests for a prefix.
    EXPECT_TRUE(waitFor([&] {
        const std::string shown = text(pane);
        return shown.rfind("Traceback (most recent call last):", 0) == 0
            && shown.find("ZeroDivisionError: division by zero") != std::string::npos;
    })) << text(pane);
}

// print() writes its parts apart and a traceback comes a piece at a time:
// two threads printing long lines at once still show every line whole.
TEST_F(StdioCatcher, TwoThreadsPrintingLongLinesNeverCutEachOthersLines)
{
    RedirectedSession redirected(&pane);
    ASSERT_EQ(redirected.result, 0);
    PySession& session = *redirected.session;
    // Each line is 700 + 1 + 700 + 1 + 698 = 2100 characters, and since the separator is the
    // letter itself, a whole line consists of a single letter.
    ASSERT_EQ(session.eval("import threading\n"
                           "def job(letter):\n"
                           "    for i in range(100):\n"
                           "        print(letter * 700, letter * 700, letter * 698, sep=letter)\n"
                           "threads = [threading.Thread(target=job, args=(c,)) for c in 'pq']\n"
                           "for t in threads: t.start()\n"
                           "for t in threads: t.join()\n"),
              0)
        << session.getLastError();
    // Two threads with 100 lines each give 200 newlines, hence 201 blocks with the empty one at
    // the end.
    ASSERT_TRUE(waitFor([&] { return pane.blockCount() >= 201; })) << pane.blockCount();
    const QStringList lines = pane.toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 201);
    EXPECT_EQ(lines.last(), "");
    // The length finds lines that were cut or joined; counting the first letter finds a line of
    // the right length made from both threads.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(lines[i].size(), 2100) << "line " << i << " cut: " << lines[i].left(60).toStdString();
        EXPECT_EQ(lines[i].count(lines[i].at(0)), 2100) << "line " << i << " mixed";
    }
}

// A line left open shows when its thread flushes it (and a prompt before a
// read), while the thread goes on; not before.
TEST_F(StdioCatcher, FlushShowsTheOpenLineOfItsThread)
{
    RedirectedSession redirected(&pane);
    ASSERT_EQ(redirected.result, 0);
    PySession& session = *redirected.session;
    // The events hold the thread between flush and newline: eval returns once flushed is set,
    // while job waits for go. The 10 second limits keep a failure from hanging the test, but also
    // mean that " done" would be printed without go after that time.
    ASSERT_EQ(session.eval("import threading\n"
                           "go = threading.Event(); flushed = threading.Event()\n"
                           "def job():\n"
                           "    print('progress', end='')\n"
                           "    print('.', end='')\n"
                           "    sys.stdout.flush()\n"
                           "    flushed.set()\n"
                           "    go.wait(10)\n"
                           "    print(' done')\n"
                           "t = threading.Thread(target=job); t.start()\n"
                           "flushed.wait(10)\n"),
              0)
        << session.getLastError();
    // Both writes must show, although the line has no newline yet.
    EXPECT_TRUE(waitFor([&] { return text(pane) == "progress."; })) << text(pane);
    // Lets the thread finish; its remaining text continues the open line instead of repeating what
    // the flush has shown.
    ASSERT_EQ(session.eval("go.set(); t.join()"), 0);
    EXPECT_TRUE(waitFor([&] { return text(pane) == "progress. done\n"; })) << text(pane);
}

TEST_F(StdioCatcher, ASessionThatCannotImportTheModuleKeepsItsStreams)
{
    auto session = newSession();
    // The None entry makes importing oskeli fail, and the tuple keeps the original stream objects
    // to compare by identity later.
    ASSERT_EQ(session->eval("import sys; sys.modules['oskeli'] = None\n"
                            "streams = (sys.stdout, sys.stderr, sys.stdin)"),
              0);
    // The channel itself is valid, so the import is the only thing that can fail.
    const unsigned int channel = static_cast<unsigned int>(PyOskeli__SetChannel(PyOskeli__NewInterpIO(false, &pane)));
    testing::internal::CaptureStderr();
    // The code 2 stands for the failed import here, with the message written to the process's
    // stderr rather than to the pane.
    EXPECT_EQ(PyOskeli__CreatePyStdioCatcher(session.get(), channel), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No module interpreter or oskeli imported...\n");
    // Checks that no stream was swapped and that no StdioCatcher name stayed in the globals after
    // the failure.
    ASSERT_EQ(session->eval("kept = all(now is then for now, then in zip((sys.stdout, sys.stderr, sys.stdin), "
                            "streams)) and 'StdioCatcher' not in globals()"),
              0);
    EXPECT_EQ(globalText(*session, "kept"), "True");
    // No error is left behind for the next command.
    EXPECT_EQ(session->eval("ok = 1"), 0);
}

TEST_F(StdioCatcher, APaneDestroyedWhileAScriptThreadWritesEndsItsOutput)
{
    // On the heap because the test deletes it midway; the QPointer turns null when that happens.
    auto* doomed = new QPlainTextEdit;
    QPointer<QPlainTextEdit> guard(doomed);
    RedirectedSession redirected(doomed);
    ASSERT_EQ(redirected.result, 0);
    PySession& session = *redirected.session;
    // A write to a lost channel raises MemoryError in Python, which ends the endless loop and
    // leaves its text in error.
    ASSERT_EQ(session.eval("import threading\n"
                           "error = None\n"
                           "def loop():\n"
                           "  global error\n"
                           "  try:\n"
                           "    while True: print('line')\n"
                           "  except MemoryError as e:\n"
                           "    error = str(e)\n"
                           "t = threading.Thread(target=loop)\n"
                           "t.start()\n"),
              0)
        << session.getLastError();
    // Each print adds 5 characters, so more than 100 means over 20 lines have arrived and the loop
    // is well under way.
    ASSERT_TRUE(waitFor([&] { return doomed->toPlainText().size() > 100; }));
    delete doomed; // on the GUI thread, while the script writes
    EXPECT_TRUE(guard.isNull());
    // Polled before the join: joining a thread still in its loop would block for good.
    ASSERT_TRUE(waitFor([&] { return globalText(session, "error") != "None"; }));
    EXPECT_EQ(globalText(session, "error"), "lost output channel ...");
    ASSERT_EQ(session.eval("t.join()"), 0);
    // Deliveries already on their way find no pane, and later writes fail.
    QTest::qWait(20);
    // The loss is lasting: a new write from another thread gets the same error.
    ASSERT_EQ(session.eval("try:\n  print('late')\nexcept MemoryError as e:\n  late = str(e)\n"), 0);
    EXPECT_EQ(globalText(session, "late"), "lost output channel ...");
}

TEST_F(StdioCatcher, OneChannelTableServesEverySession)
{
    // Registered by the program, written to by two sub-interpreters.
    const unsigned int channel = static_cast<unsigned int>(PyOskeli__SetChannel(PyOskeli__NewInterpIO(false, &pane)));
    auto first = newSession();
    auto second = newSession();
    // The shared start of both scripts, left open after the comma; with channel 5 the first
    // becomes _oskeli.WriteToChannel(5, 'from first\n').
    const std::string write = "import _oskeli, oskeli\n_oskeli.WriteToChannel(" + std::to_string(channel) + ", ";
    // The mark is set on this session's module object only; finding it in the second session would
    // mean that both share one.
    ASSERT_EQ(first->eval(write + "'from first\\n')\n_oskeli.mark = 1"), 0) << first->getLastError();
    ASSERT_EQ(second->eval(write + "'from second\\n')\nshared = hasattr(_oskeli, 'mark')"), 0)
        << second->getLastError();
    EXPECT_TRUE(waitFor([&] { return text(pane) == "from first\nfrom second\n"; })) << text(pane);
    // One module object per session over the one table; `oskeli` offers the
    // very functions of `_oskeli`, and nothing else.
    EXPECT_EQ(globalText(*second, "shared"), "False");
    // Names with a leading double underscore are the module's own attributes and are left out. The
    // identity test fails for a wrapper, and a name absent from _oskeli raises, so that eval does
    // not return 0.
    ASSERT_EQ(second->eval("names = [n for n in dir(oskeli) if not n.startswith('__')]\n"
                           "same = all(getattr(oskeli, n) is getattr(_oskeli, n) for n in names)\n"
                           "count = len(names)"),
              0);
    EXPECT_EQ(globalText(*second, "same"), "True");
    // An exact count, so adding or removing a function of the module means changing this number
    // too.
    EXPECT_EQ(globalText(*second, "count"), "24");
}

} // namespace
