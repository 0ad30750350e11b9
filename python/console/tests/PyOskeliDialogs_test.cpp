// Dialogs of the main window asked for from other threads: they run on the
// GUI thread with the arguments scripts give, never on the GUI thread itself
// or on a thread that must not wait for it, and the interpreter lock is let
// go while the caller waits.
#include "OskeliTestSupport.h"
#include "StandInMainWindow.h"

#include "ICDNoGuiWait.h"
#include "PyOskeliDialogs.h"
#include "interpreter.h"

#include <atomic>
#include <future>

using namespace oskelitest;

namespace {

class Dialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        PyInterpreterInit__SetMainWindow(&window);
        session = newSession();
        ASSERT_EQ(session->eval("import _oskeli"), 0) << session->getLastError();
    }
    void TearDown() override { PyInterpreterInit__SetMainWindow(nullptr); }

    // Runs `statement` in the session on a thread of its own while the GUI
    // loop runs here; the eval result.
    int evalOnWorker(const std::string& statement, bool marked = false)
    {
        std::future<int> done = std::async(std::launch::async, [&] {
            if (marked) {
                const ICDNoGuiWait mark;
                return session->eval(statement);
            }
            return session->eval(statement);
        });
        EXPECT_TRUE(waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            << statement;
        return done.get();
    }

    QApplication& application = app(); // before any widget
    StandInMainWindow window;
    std::unique_ptr<PySession> session;
};

struct DialogCase
{
    const char* call;
    const char* slot;
    QStringList arguments;
    const char* result; // repr of what the script gets
};

// The answer of every text dialog, as UTF-8 bytes.
const char* const kBytesAnswer = "b'answer \\xc3\\xa9\\xc3\\x9f\\xe4\\xb8\\xad'";

TEST_F(Dialogs, WorkerCallsRunOnTheGuiThreadWithTheirArguments)
{
    const DialogCase cases[] = {
        // The message box gets the caption first; a missing caption is "Error".
        {"_oskeli.messageBox('k\\u00f6rper \\u4e2d', 'C\\u00e4ption', 3, 2)", "messageBox",
         {QStringLiteral("C\u00e4ption"), QStringLiteral("k\u00f6rper \u4e2d"), "3", "2"}, "16384"},
        {"_oskeli.messageBox('only text')", "messageBox", {"Error", "only text", "0", "0"}, "16384"},
        {"_oskeli.messageBox(None, 'cap', 4)", "messageBox", {"cap", "", "4", "0"}, "16384"},
        // Defaults; directory and input dialogs get two arguments.
        {"_oskeli.openFileDialog()", "openFileDialog", {"Open File", ".", "All Files (*)"}, kBytesAnswer},
        {"_oskeli.saveFileDialog()", "saveFileDialog", {"Save File", ".", "All Files (*)"}, kBytesAnswer},
        {"_oskeli.openDirDialog()", "dirDialog", {"Open Dir", "."}, kBytesAnswer},
        {"_oskeli.inputBox()", "inputDialog", {"InputBox", "<null>"}, kBytesAnswer},
        {"_oskeli.saveFileDialog('S', '/t\\u00e9mp')", "saveFileDialog",
         {"S", QStringLiteral("/t\u00e9mp"), "All Files (*)"}, kBytesAnswer},
        {"_oskeli.openFileDialog(None, 'd', '*.py')", "openFileDialog", {"<null>", "d", "*.py"}, kBytesAnswer},
        {"_oskeli.inputBox('T\\u00eftle', 'l\\u00e4bel')", "inputDialog",
         {QStringLiteral("T\u00eftle"), QStringLiteral("l\u00e4bel")}, kBytesAnswer},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.call);
        window.clearCalls();
        ASSERT_EQ(evalOnWorker(std::string("r = repr(") + c.call + ")"), 0) << session->getLastError();
        EXPECT_EQ(globalText(*session, "r"), c.result);
        const auto calls = window.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].slot, c.slot);
        EXPECT_EQ(calls[0].arguments, c.arguments);
        EXPECT_EQ(calls[0].thread, app().thread());
    }
}

TEST_F(Dialogs, NothingIsShownFromTheGuiThreadOrAThreadThatMustNotWaitForIt)
{
    const std::string allFive = "r = repr((_oskeli.messageBox('t'), _oskeli.openFileDialog(), "
                                "_oskeli.saveFileDialog(), _oskeli.openDirDialog(), _oskeli.inputBox()))";
    // On the GUI thread Qt refuses the call (with its own warning).
    ASSERT_EQ(session->eval(allFive), 0) << session->getLastError();
    EXPECT_EQ(globalText(*session, "r"), "(0, b'', b'', b'', b'')");

    testing::internal::CaptureStderr();
    const int marked = evalOnWorker(allFive, true);
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_EQ(marked, 0) << session->getLastError();
    EXPECT_EQ(globalText(*session, "r"), "(0, b'', b'', b'', b'')");
    const std::string tail = " not shown: this thread must not wait for the GUI thread\n";
    EXPECT_EQ(lines, "oskeli: messageBox" + tail + "oskeli: openFileDialog" + tail + "oskeli: saveFileDialog"
                  + tail + "oskeli: dirDialog" + tail + "oskeli: inputDialog" + tail);
    EXPECT_TRUE(window.calls().empty());

    // Without a window there is nobody to ask.
    PyInterpreterInit__SetMainWindow(nullptr);
    ASSERT_EQ(evalOnWorker(allFive), 0);
    EXPECT_EQ(globalText(*session, "r"), "(0, b'', b'', b'', b'')");
}

TEST_F(Dialogs, GuiThreadRunsPythonWhileTheCallerWaits)
{
    auto other = newSession();
    std::atomic<int> otherResult{-2};
    // Without the release the GUI thread would wait for the lock that the
    // waiting caller holds, and the caller for the GUI thread.
    window.duringCall = [&] { otherResult = other->eval("y = 6 * 7"); };
    Watchdog watchdog("a dialog call kept the interpreter lock", 60);
    const DialogCase cases[] = {
        {"_oskeli.messageBox('x')", "messageBox", {}, "16384"},
        {"_oskeli.inputBox('t', 'l')", "inputDialog", {}, kBytesAnswer},
        {"_oskeli.openDirDialog()", "dirDialog", {}, kBytesAnswer},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.call);
        otherResult = -2;
        ASSERT_EQ(evalOnWorker(std::string("r = repr(") + c.call + ")"), 0) << session->getLastError();
        EXPECT_EQ(otherResult.load(), 0);
        EXPECT_EQ(globalText(*other, "y"), "42");
        EXPECT_EQ(globalText(*session, "r"), c.result);
    }
    window.duringCall = nullptr;
}

TEST_F(Dialogs, CppCallersWithoutTheLockGetTheAnswer)
{
    std::future<int> pressed = std::async(std::launch::async, [] { return messageBox("t", nullptr, 1, 2); });
    ASSERT_TRUE(waitFor([&] { return pressed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(pressed.get(), 16384);
    // A text answer needs the lock to become a bytes object; a null slot is
    // no call at all.
    EXPECT_EQ(MainWindowDialogCall(nullptr, "a", "b", "c"), nullptr);
    EXPECT_EQ(window.calls().size(), 1u);
}

} // namespace
