// The console thread on a plain pane: statement gathering and prompts, the
// re-run of a command that reads input, the read-only pane, stopping, and a
// console without an interpreter.
#include "OskeliTestSupport.h"

#include "QPyConsoleThread.h"
#include "StandInMainWindow.h"
#include "interpreter.h"
#include "../../../QtDrevik/tests/WaitFor.h"

#include <QPlainTextEdit>

#include <atomic>
#include <vector>

using oskelitest::app;

namespace {

// Runs a console thread on a plain pane and lets the tests follow it by counting its evaluated
// signals. Tests call start(), then command() per line, and stop() before the thread object leaves
// scope. The pane outlives a thread made inside a test body, since test locals are destroyed
// before the fixture.
class ConsoleThreadTest : public ::testing::Test
{
protected:
    void start(QPyConsoleThread* thread)
    {
        // Connected before the thread starts, so no evaluation goes uncounted. With the pane as
        // context the lambda runs in the pane's thread, and the plain int needs no lock.
        QObject::connect(thread, &QPyConsoleThread::evaluated, &pane, [this] { ++evaluations; });
        thread->start();
    }

    // Hands over one command and waits until it has been handled.
    void command(QPyConsoleThread& thread, const QString& text)
    {
        // Taken before the hand-over: a command that finishes at once must still count as a new
        // evaluation.
        const int before = evaluations;
        thread.onEval(text);
        ASSERT_TRUE(waitFor([&] { return evaluations > before; }, 20000)) << text.toStdString();
    }

    // The pane's text after the banner line.
    QString afterBanner() const
    {
        // Without a newline indexOf gives -1, so mid(0) returns the whole text.
        const QString text = pane.toPlainText();
        return text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    }

    // Destroying a QThread that still runs aborts the program, so each started thread has to be
    // waited for.
    static void stop(QPyConsoleThread& thread)
    {
        thread.quit();
        ASSERT_TRUE(thread.wait(20000));
    }

    // Declared before the pane because members are built in this order and a widget needs the
    // QApplication.
    QApplication& application = app();
    QPlainTextEdit pane;
    int evaluations = 0;
};

struct GatherCase
{
    const char* name;
    std::vector<const char*> commands;
    // Null when the text holds a traceback, which is then checked only in parts.
    const char* pane;   // after the banner
    const char* prompt; // afterwards
};

TEST_F(ConsoleThreadTest, GathersStatementsAndShowsPrompts)
{
    // Commands go straight to onEval, so the pane shows prompts and output but not the typed text.
    // In the for loop, ">>>" is the first prompt, the header and the body line each add "...", and
    // the empty line runs the loop, giving "0\n1\n2\n" and a new ">>>". The closed bracket also
    // needs the empty line before ">>>" returns.
    const GatherCase cases[] = {
        {"assignment", {"x = 41", "print(x + 1)"}, ">>>>>>42\n>>>", ">>>"},
        {"for loop", {"for i in range(3):", "    print(i)", ""}, ">>>......0\n1\n2\n>>>", ">>>"},
        {"comment ending in a colon", {"# note:"}, ">>>...", "..."},
        {"empty line", {""}, ">>>>>>", ">>>"},
        {"bracket over two lines", {"x = (1,", "2)", "", "print(x)"}, ">>>......>>>(1, 2)\n>>>", ">>>"},
        {"error, then going on", {"1/0", "print(2)"}, nullptr, ">>>"},
    };
    for (const GatherCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left ">>>" at the end, which would satisfy the wait below
        // before the new thread has written anything.
        pane.clear();
        evaluations = 0;
        QPyConsoleThread thread(&pane);
        start(&thread);
        ASSERT_TRUE(waitFor([&] { return pane.toPlainText().endsWith(">>>"); }, 20000));
        const QString banner = pane.toPlainText().section('\n', 0, 0);
        EXPECT_TRUE(banner.contains(QLatin1String(Py_GetVersion()))) << banner.toStdString();
        EXPECT_TRUE(banner.endsWith(QLatin1String(" on linux"))) << banner.toStdString();
        for (const char* line : c.commands)
            command(thread, QString::fromUtf8(line));
        if (c.pane != nullptr)
            EXPECT_EQ(afterBanner().toStdString(), c.pane);
        else
            EXPECT_TRUE(afterBanner().contains("ZeroDivisionError")) << afterBanner().toStdString();
        EXPECT_EQ(thread.prompt().toStdString(), c.prompt);
        EXPECT_EQ(thread.promptLength(), 3u);
        if (c.pane == nullptr) {
            EXPECT_TRUE(afterBanner().endsWith(">>>2\n>>>")) << afterBanner().toStdString();
        }
        stop(thread);
    }
}

TEST_F(ConsoleThreadTest, CommandThatReadsRunsAgainWithTheReply)
{
    // The second prompt holds a backslash and an n, which Python turns into a newline inside the
    // literal; the expected text gets the same replacement below.
    const char* prompts[] = {"Name: ", "Line one\\nName: ", "N\u00f6me \u2713: "};
    for (const char* promptText : prompts) {
        SCOPED_TRACE(promptText);
        pane.clear();
        evaluations = 0;
        QPyConsoleThread thread(&pane);
        start(&thread);
        ASSERT_TRUE(waitFor([&] { return pane.toPlainText().endsWith(">>>"); }, 20000));
        const QString shown = QString::fromUtf8(promptText).replace("\\n", "\n");

        // Handling ends here with the read unanswered, so evaluated arrives although the command
        // is not finished. The output of this first run must not appear again after the reply.
        command(thread, QStringLiteral("print('before'); r = input('%1'); print('got', r)").arg(promptText));
        EXPECT_EQ(afterBanner(), ">>>before\n" + shown);
        // While a reply is awaited the script's own prompt is on show, so the console's prompt is
        // empty.
        EXPECT_EQ(thread.prompt(), QString());
        EXPECT_EQ(thread.promptLength(), 0u);

        // This line is the answer to input(), not Python code.
        command(thread, QStringLiteral("B\u00f6b"));
        EXPECT_EQ(afterBanner(), ">>>before\n" + shown + QStringLiteral("got B\u00f6b\n>>>"));
        EXPECT_EQ(thread.prompt(), QStringLiteral(">>>"));

        // The reply stays in the session's globals for later commands.
        command(thread, QStringLiteral("print(r)"));
        EXPECT_TRUE(afterBanner().endsWith(QStringLiteral(">>>B\u00f6b\n>>>"))) << afterBanner().toStdString();
        stop(thread);
    }
}

TEST_F(ConsoleThreadTest, ReadOnlyPaneHasNoPromptsAndReadsFromTheInputDialog)
{
    // Declared before the thread, so the window is still there when the thread object is
    // destroyed.
    StandInMainWindow window;
    window.textAnswer = QStringLiteral("typed");
    PyInterpreterInit__SetMainWindow(&window);
    pane.setReadOnly(true);
    QPyConsoleThread thread(&pane);
    start(&thread);
    command(thread, QStringLiteral("print('a')"));
    command(thread, QStringLiteral("print(input() + '!')"));
    // The whole text is compared, so neither a banner nor a prompt may appear.
    EXPECT_EQ(pane.toPlainText().toStdString(), "a\ntyped!\n");
    const auto calls = window.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, QStringLiteral("inputDialog"));
    // These are the caption and text used when input() is called without a prompt.
    EXPECT_EQ(calls[0].arguments, (QStringList{"Input Box", "Prompt"}));
    stop(thread);
    // The window is a local of this test; the global pointer must not outlast it.
    PyInterpreterInit__SetMainWindow(nullptr);
}

TEST_F(ConsoleThreadTest, QuitEndsALoopingCommand)
{
    QPyConsoleThread thread(&pane);
    start(&thread);
    // Not through command(), which would wait for an evaluation this loop never finishes.
    thread.onEval(QStringLiteral("while True: pass"));
    // Quitting before the loop runs would only test an idle thread, so wait until the session
    // exists and reports code executing.
    ASSERT_TRUE(waitFor([&] {
        PySession* session = thread.session;
        return session && PySession::getExecType(session->getPyThreadState()) != 0;
    }, 20000));
    thread.quit();
    EXPECT_TRUE(thread.wait(20000));
    EXPECT_EQ(thread.session, nullptr);
}

// A sub-interpreter in which `oskeli` cannot be imported.
PyThreadState* interpreterWithoutModules()
{
    // A None entry in sys.modules makes Python's import raise ImportError. The new state must be
    // current, with the GIL held, to run code, and is released again so that the console thread
    // can take it.
    PyThreadState* state = PyMainInterp::PyMainInterpInstance()->newSubInterpreter();
    PyEval_RestoreThread(state);
    PyRun_SimpleString("import sys\nsys.modules['oskeli'] = None\n");
    PyEval_SaveThread();
    return state;
}

TEST_F(ConsoleThreadTest, WithoutInterpreterTheErrorIsWrittenAndThePaneDisabled)
{
    struct Case
    {
        const char* name;
        PyThreadState* (*make)();
    };
    // The cast sets the lambda's return type; a bare nullptr would give std::nullptr_t, which does
    // not convert to this function pointer.
    const Case cases[] = {
        {"no sub-interpreter", [] { return static_cast<PyThreadState*>(nullptr); }},
        {"redirection fails", interpreterWithoutModules},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit failing;
        testing::internal::CaptureStderr();
        QPyConsoleThread thread(&failing, c.make());
        thread.start();
        // No quit() here: the thread has to end by itself.
        EXPECT_TRUE(thread.wait(20000));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("No interpreter loaded. Failed to initialise console\n"), std::string::npos) << err;
        EXPECT_TRUE(waitFor([&] { return !failing.isEnabled(); }));
        EXPECT_EQ(failing.toPlainText(), QString());
    }
}

} // namespace
