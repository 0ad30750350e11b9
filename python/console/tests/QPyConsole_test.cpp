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
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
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

// A NUL is shown as a mark and the rest of the write follows it, and write
// answers the count of characters, as CPython's does.
TEST_F(ConsoleTest, EveryCharacterOfAWriteIsShown)
{
    enter("print('x\\x00y', 'tail1')");
    enter("n = sys.stdout.write('p\\x00q\\n'); print('next', n)");
    const QString nul(QChar(0x2400));
    EXPECT_EQ(QString::fromStdString(shown()),
              ">>>print('x\\x00y', 'tail1')\nx" + nul + "y tail1\n"
              ">>>n = sys.stdout.write('p\\x00q\\n'); print('next', n)\np" + nul + "q\nnext 4\n>>>");
}

// A burst of output far beyond the scrollback keeps the console's last
// lines only; the input after the prompt is still what was typed.
TEST_F(ConsoleTest, TheScrollbackKeepsTheLastLines)
{
    EXPECT_EQ(console->maximumBlockCount(), QPyConsole::kDefaultScrollbackLines);
    console->setMaximumBlockCount(500);
    enter("for i in range(3000): print('line', i)");
    EXPECT_LE(console->document()->blockCount(), 500);
    EXPECT_TRUE(console->toPlainText().endsWith("line 2999\n>>>"));
    const int characters = console->document()->characterCount();
    enter("for i in range(3000): print('line', i)");
    EXPECT_LE(console->document()->characterCount(), characters + 100);
    enter("print('after')");
    EXPECT_TRUE(console->toPlainText().endsWith("line 2999\n>>>print('after')\nafter\n>>>"));
}

// Several lines printed by one statement leave the last line and the
// prompt in view; a view scrolled up to earlier output stays there.
TEST_F(ConsoleTest, OutputKeepsThePromptInViewUnlessScrolledUp)
{
    console->resize(300, 120);  // a few lines high
    QScrollBar* bar = console->verticalScrollBar();
    enter("for i in range(40): print('line', i)");
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(console->toPlainText().endsWith("line 39\n>>>"));
    // The prompt's line is inside the view.
    QTextCursor last(console->document());
    last.movePosition(QTextCursor::End);
    EXPECT_TRUE(console->viewport()->rect().contains(console->cursorRect(last).center()));

    // Output arriving while the user reads the beginning leaves the view.
    const int before = evaluations;
    QTest::keyClicks(console.get(), "import time; time.sleep(0.3); print('a\\nb\\nc')");
    QTest::keyClick(console.get(), Qt::Key_Return);
    bar->setValue(0);
    ASSERT_TRUE(waitFor([&] { return evaluations > before; }, 20000));
    EXPECT_TRUE(console->toPlainText().endsWith("c\n>>>"));
    EXPECT_EQ(bar->value(), 0);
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

// Keys, paste, cut and delete change the input only, never the text before
// the input start (banner, earlier commands and output, the prompt),
// wherever the cursor or the selection is; the entered command is exactly
// the input.
TEST_F(ConsoleTest, TextBeforeTheInputStartNeverChanges)
{
    enter("print(1)");
    const QString before = console->toPlainText();  // ends with the prompt
    auto input = [&] { return console->toPlainText().mid(before.size()); };
    auto cursorAt = [&](int position, int anchor = -1) {
        QTextCursor cursor = console->textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        console->setTextCursor(cursor);
    };
    auto key = [&](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(console.get(), static_cast<Qt::Key>(k), modifiers);
    };
    const int inBanner = 5;
    const struct {
        const char* what;
        QString typed;  // the input before the action
        std::function<void()> act;
        QString input;  // the input after it
    } cases[] = {
        {"Shift, then typing in the banner", "a", [&] {
             QTest::keyPress(console.get(), Qt::Key_Shift);
             QTest::keyRelease(console.get(), Qt::Key_Shift);
             cursorAt(inBanner);
             QTest::keyClicks(console.get(), "zZ");
             key(Qt::Key_Backspace);
             key(Qt::Key_Delete);
         }, "a"},
        {"Alt and Control pressed and released, then the banner", "a", [&] {
             for (Qt::Key k : {Qt::Key_Alt, Qt::Key_Control}) {
                 QTest::keyPress(console.get(), k);
                 QTest::keyRelease(console.get(), k);
             }
             cursorAt(inBanner);
             QTest::keyClicks(console.get(), "z");
         }, "a"},
        {"select all, then a character", "abc", [&] {
             key(Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(console.get(), "x");
         }, "x"},
        {"select all on an empty input, then a character", "", [&] {
             key(Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(console.get(), "x");
             key(Qt::Key_A, Qt::ControlModifier);
             key(Qt::Key_Backspace);  // the input is "x" again: removed
             key(Qt::Key_A, Qt::ControlModifier);
             key(Qt::Key_Backspace);  // nothing of the input left to remove
             QTest::keyClicks(console.get(), "y");
         }, "y"},
        {"select all, then Backspace", "abc", [&] {
             key(Qt::Key_A, Qt::ControlModifier);
             key(Qt::Key_Backspace);
         }, ""},
        {"select all, then Delete", "abc", [&] {
             key(Qt::Key_A, Qt::ControlModifier);
             key(Qt::Key_Delete);
         }, ""},
        {"select all, then cut", "abc", [&] {
             key(Qt::Key_A, Qt::ControlModifier);
             key(Qt::Key_X, Qt::ControlModifier);
         }, ""},
        {"a selection from the banner into the input, then a character", "abc", [&] {
             cursorAt(before.size() + 2, inBanner);
             QTest::keyClicks(console.get(), "q");
         }, "qc"},
        {"a selection inside the banner, then a character", "abc", [&] {
             cursorAt(inBanner + 3, inBanner);
             QTest::keyClicks(console.get(), "q");
             key(Qt::Key_Backspace);
         }, "abc"},
        {"word deletion back to the prompt", "ab cd", [&] {
             for (int i = 0; i < 3; ++i)
                 key(Qt::Key_Backspace, Qt::ControlModifier);
         }, ""},
        {"paste into the banner", "a", [&] {
             cursorAt(inBanner);
             console->paste("zz");
         }, "a"},
        {"paste over a selection from the banner", "abc", [&] {
             key(Qt::Key_A, Qt::ControlModifier);
             console->paste("zz");
         }, "zz"},
        {"a composed character in the banner", "a", [&] {
             cursorAt(inBanner);
             QInputMethodEvent composed;
             composed.setCommitString(QStringLiteral("\u00e9"));
             QApplication::sendEvent(console.get(), &composed);
         }, "a"},
        {"a composed character in the input", "a", [&] {
             QInputMethodEvent composed;
             composed.setCommitString(QStringLiteral("\u00e9"));
             QApplication::sendEvent(console.get(), &composed);
         }, QStringLiteral("a\u00e9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cursorAt(console->toPlainText().size());
        QTest::keyClicks(console.get(), c.typed);
        ASSERT_EQ(input(), c.typed);
        c.act();
        EXPECT_TRUE(console->toPlainText().startsWith(before)) << shown();
        EXPECT_EQ(input(), c.input);
        // Clear the input for the next case.
        cursorAt(console->toPlainText().size(), before.size());
        key(Qt::Key_Delete);
        ASSERT_EQ(console->toPlainText(), before);
    }

    // After all that, a command is exactly what follows the prompt.
    QTest::keyPress(console.get(), Qt::Key_Shift);
    QTest::keyRelease(console.get(), Qt::Key_Shift);
    cursorAt(inBanner);
    QTest::keyClicks(console.get(), "junk");
    cursorAt(console->toPlainText().size());
    enter("print(5)");
    EXPECT_EQ(console->toPlainText(), before + "print(5)\n5\n>>>");
}

// Output and prompts go after everything shown, wherever the user put the
// cursor while the command ran; the cursor stays where it was put.
TEST_F(ConsoleTest, OutputGoesToTheEndWhereverTheCursorIs)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath("go");
    enter("import os, time");
    const QString before = console->toPlainText();
    const QString wait =
        QStringLiteral("_ = [time.sleep(0.01) for _ in iter(lambda: os.path.exists('%1'), True)]").arg(flag);
    QTest::keyClicks(console.get(), wait + "; print(6)");
    QTest::keyClick(console.get(), Qt::Key_Return);
    ASSERT_TRUE(console->getConsoleThread()->isBusy());
    QTextCursor cursor = console->textCursor();
    cursor.setPosition(2);
    console->setTextCursor(cursor);
    QFile(flag).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitFor([&] { return evaluations == 2; }, 20000));
    EXPECT_EQ(console->toPlainText().toStdString(), (before + wait + "; print(6)\n6\n>>>").toStdString());
    EXPECT_EQ(console->textCursor().position(), 2);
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
    // The script's thread runs until the test lets it go, or for a minute.
    QTemporaryDir dir;
    const QString flag = dir.filePath("go");
    QTest::keyClicks(console.get(),
                     QStringLiteral("import os, threading, time; end = time.monotonic() + 60; "
                                    "threading.Thread(target=lambda: [time.sleep(0.01) for _ in iter(lambda: "
                                    "os.path.exists('%1') or time.monotonic() > end, True)]).start()")
                         .arg(flag));
    QTest::keyClick(console.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return evaluated.count() == 1; }, 20000));

    QElapsedTimer closing;
    closing.start();
    console.reset();
    // Far below the minute a close that waited for the thread would take.
    EXPECT_LT(closing.elapsed(), 20000);
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(waitFor([&] { return ticked; }, 20000));
    EXPECT_FALSE(thread.isNull()); // the session still waits for the script's thread
    QFile(flag).open(QIODevice::WriteOnly);
    EXPECT_TRUE(waitFor([&] { return thread.isNull(); }, 30000));
}

} // namespace
