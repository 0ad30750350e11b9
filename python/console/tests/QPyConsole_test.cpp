// The console widget driven by keys: entering lines, editing only after the
// input start, the history, "quit()", pasted lines fed one per evaluation,
// busy keys, and closing a console whose command or script thread still runs.
#include "OskeliTestSupport.h"

#include "QPyConsole.h"
#include "QPyConsoleThread.h"
#include "../../../QtDrevik/tests/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using oskelitest::app;

namespace {

// Pastes as the editor's paste and drop do.
class PastingConsole : public QPyConsole
{
public:
    void paste(const QString& text)
    {
        QMimeData data;
        data.setText(text);
        insertFromMimeData(&data);
    }
};

class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        console = std::make_unique<PastingConsole>();
        QObject::connect(console->getConsoleThread(), &QPyConsoleThread::evaluated, console.get(),
                         [this] { ++evaluations; });
        console->show();
        ASSERT_TRUE(waitFor([&] { return console->toPlainText().endsWith(">>>"); }, 20000));
    }

    // Types `text` and Return, and waits until `count` commands more have
    // been handled.
    void enter(const QString& text, int count = 1)
    {
        const int before = evaluations;
        QTest::keyClicks(console.get(), text);
        QTest::keyClick(console.get(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return evaluations >= before + count; }, 20000)) << text.toStdString();
    }

    // The document after the banner line.
    std::string shown() const
    {
        const QString text = console->toPlainText();
        return text.mid(text.indexOf(QLatin1Char('\n')) + 1).toStdString();
    }

    QApplication& application = app();
    std::unique_ptr<PastingConsole> console;
    int evaluations = 0;
};

TEST_F(ConsoleTest, EnteredCommandShowsItsOutputThenThePrompt)
{
    enter("print(1)");
    EXPECT_EQ(shown(), ">>>print(1)\n1\n>>>");
    // Output without a final newline: the prompt follows it on its line,
    // and the next command is still only what was typed.
    enter("print('ab', end='')");
    enter("print(2)");
    EXPECT_EQ(shown(), ">>>print(1)\n1\n>>>print('ab', end='')\nab>>>print(2)\n2\n>>>");
}

TEST_F(ConsoleTest, NothingBeforeTheInputStartIsEdited)
{
    const QString before = console->toPlainText();
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Backspace})
        QTest::keyClick(console.get(), key);
    EXPECT_EQ(console->toPlainText(), before);
    QTest::keyClicks(console.get(), "ab");
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Left})
        QTest::keyClick(console.get(), key);
    EXPECT_EQ(console->toPlainText(), before + "b");
    QTest::keyClick(console.get(), Qt::Key_Home);
    QTest::keyClicks(console.get(), "#");
    enter("");
    EXPECT_TRUE(console->toPlainText().endsWith(">>>#b\n>>>")) << shown();
}

TEST_F(ConsoleTest, HistoryStepsThroughEnteredCommands)
{
    const QString fresh = console->toPlainText();
    QTest::keyClick(console.get(), Qt::Key_Up);
    EXPECT_EQ(console->toPlainText(), fresh);

    enter("a = 1");
    enter("b = 2");
    const struct
    {
        Qt::Key key;
        const char* line;
    } steps[] = {
        {Qt::Key_Up, ">>>b = 2"}, {Qt::Key_Up, ">>>a = 1"}, {Qt::Key_Up, ">>>a = 1"},
        {Qt::Key_Down, ">>>b = 2"}, {Qt::Key_Down, ">>>b = 2"},
    };
    for (const auto& step : steps) {
        QTest::keyClick(console.get(), step.key);
        EXPECT_TRUE(shown().size() >= 8 && shown().substr(shown().size() - 8) == step.line) << shown();
    }
    QTest::keyClick(console.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return evaluations == 3; }, 20000));

    // An empty line reaches the thread but not the history.
    enter("", 1);
    EXPECT_EQ(evaluations, 4);
    QTest::keyClick(console.get(), Qt::Key_Up);
    EXPECT_TRUE(console->toPlainText().endsWith(">>>b = 2")) << shown();
}

TEST_F(ConsoleTest, QuitOrExitAtTheLineStartClosesTheConsole)
{
    const struct
    {
        const char* line;
        bool closes;
    } cases[] = {{"quit()  # bye", true}, {"exit()", true}, {"  quit()", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QSignalSpy closed(console.get(), &QPyConsole::closed);
        const int before = evaluations;
        QTest::keyClicks(console.get(), c.line);
        QTest::keyClick(console.get(), Qt::Key_Return);
        if (c.closes) {
            ASSERT_EQ(closed.count(), 1);
            EXPECT_EQ(closed.at(0).at(0).value<QWidget*>(), console.get());
            // Nothing reached the thread; clear the line for the next case.
            EXPECT_FALSE(console->getConsoleThread()->isBusy());
            EXPECT_EQ(evaluations, before);
            console->selectAll();
            QTest::keyClick(console.get(), Qt::Key_End);
            for (size_t i = 0; i < strlen(c.line); ++i)
                QTest::keyClick(console.get(), Qt::Key_Backspace);
        } else {
            ASSERT_TRUE(waitFor([&] { return evaluations > before; }, 20000));
            EXPECT_EQ(closed.count(), 0);
        }
    }
}

TEST_F(ConsoleTest, PastedLinesRunOnePerEvaluation)
{
    console->paste("x = 1\nprint(x + 1)\nprint(3)");
    ASSERT_TRUE(waitFor([&] { return evaluations == 2; }, 20000));
    EXPECT_EQ(shown(), ">>>x = 1\n>>>print(x + 1)\n2\n>>>print(3)");
    EXPECT_FALSE(console->getConsoleThread()->isBusy());

    // A second paste while the first still feeds joins the queue.
    QTest::keyClick(console.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return evaluations == 3; }, 20000));
    console->paste("a = 1\nb = 2\n");
    console->paste("c = 3\nprint(a + b + c)\n");
    ASSERT_TRUE(waitFor([&] { return evaluations == 8; }, 20000));
    EXPECT_EQ(shown(), ">>>x = 1\n>>>print(x + 1)\n2\n>>>print(3)\n3\n"
                       ">>>a = 1\n>>>b = 2\n>>>\n>>>c = 3\n>>>print(a + b + c)\n6\n>>>");
}

TEST_F(ConsoleTest, KeysTypedWhileBusyAreDropped)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath("go");
    enter("import os, time");
    QTest::keyClicks(console.get(), QStringLiteral("while not os.path.exists('%1'): time.sleep(0.01)").arg(flag));
    QTest::keyClick(console.get(), Qt::Key_Return);
    ASSERT_TRUE(console->getConsoleThread()->isBusy());
    QTest::keyClicks(console.get(), "lost");
    QFile(flag).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitFor([&] { return evaluations == 2; }, 20000));
    EXPECT_EQ(console->toPlainText().indexOf("lost"), -1) << shown();
}

TEST(ConsoleClosing, ALoopingCommandIsAbortedAndTheThreadObjectFreed)
{
    app();
    auto console = std::make_unique<QPyConsole>();
    QPointer<QPyConsoleThread> thread = console->getConsoleThread();
    QTest::keyClicks(console.get(), "while True: pass");
    QTest::keyClick(console.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        PySession* session = thread->session;
        return session && PySession::getExecType(session->getPyThreadState()) != 0;
    }, 20000));
    console.reset();
    EXPECT_TRUE(waitFor([&] { return thread.isNull(); }, 20000));
}

TEST(ConsoleClosing, AScriptThreadStillRunningDoesNotHoldTheGuiThread)
{
    app();
    auto console = std::make_unique<QPyConsole>();
    QPointer<QPyConsoleThread> thread = console->getConsoleThread();
    QSignalSpy evaluated(thread.data(), &QPyConsoleThread::evaluated);
    QTest::keyClicks(console.get(), "import threading, time; threading.Thread(target=time.sleep, args=(6,)).start()");
    QTest::keyClick(console.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return evaluated.count() == 1; }, 20000));

    QElapsedTimer closing;
    closing.start();
    console.reset();
    EXPECT_LT(closing.elapsed(), 3000);
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(waitFor([&] { return ticked; }, 3000));
    EXPECT_FALSE(thread.isNull()); // the session still waits for the script's thread
    EXPECT_TRUE(waitFor([&] { return thread.isNull(); }, 30000));
}

} // namespace
