// The channel table and the reading and writing of channels, seen from C++
// and from a script.
#include "OskeliTestSupport.h"
#include "StandInMainWindow.h"

#include "PyOskeli.h"
#include "interpreter.h"

#include <QPlainTextEdit>

#include <cstring>
#include <functional>
#include <future>

using namespace oskelitest;

namespace {

// What each channel case works with: a pane, the stand-in window and a
// session that has imported the module.
struct ChannelWorld
{
    // Widgets need a QApplication, so a test must call app() before it builds a ChannelWorld.
    // Members go in reverse order: the session first, the pane last.
    QPlainTextEdit pane;
    StandInMainWindow window;
    std::unique_ptr<PySession> session = newSession();

    unsigned int channelFor(bool interactive, QPlainTextEdit* output)
    {
        return static_cast<unsigned int>(PyOskeli__SetChannel(PyOskeli__NewInterpIO(interactive, output)));
    }
    // Pane calls are queued for the event loop, so the pane is up to date only after
    // processEvents(). A line still open is not queued yet, which is why cases flush the channel
    // first.
    std::string paneText()
    {
        QCoreApplication::processEvents();
        return pane.toPlainText().toStdString();
    }
    // A read made on a thread of its own, so the GUI thread can answer a
    // dialog meanwhile.
    std::string readOnWorker(unsigned int channel)
    {
        // std::launch::async forces a real thread. A deferred call would run inside get() on the
        // GUI thread, and wait_for() would never report it ready.
        std::future<std::string> read =
            std::async(std::launch::async, [channel] { return std::string(ReadFromChannel(channel)); });
        EXPECT_TRUE(waitFor([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return read.get();
    }
};

// Each case boils what it saw down to one text, so a single comparison covers several
// observations.
struct ChannelCase
{
    const char* name;
    std::function<std::string(ChannelWorld&)> run;
    std::string expected;
};

// Returns the script's global `r`, or the error text, so a failing script shows its reason in the
// comparison. Statements must start at column zero, because they follow the import line.
std::string runScript(ChannelWorld& world, const std::string& statements)
{
    if (world.session->eval("import _oskeli\n" + statements) != 0)
        return "failed: " + world.session->getLastError();
    return globalText(*world.session, "r");
}

const ChannelCase kChannelCases[] = {
    {"the same record registered twice keeps its number",
     [](ChannelWorld&) {
         // Only differences are compared, so the absolute numbers do not matter: 5, 5 and 6 would
         // give "0 1".
         interpIO* record = PyOskeli__NewInterpIO(false, nullptr);
         const int first = PyOskeli__SetChannel(record);
         const int again = PyOskeli__SetChannel(record);
         const int next = PyOskeli__SetChannel(PyOskeli__NewInterpIO(false, nullptr));
         return std::to_string(again - first) + " " + std::to_string(next - first);
     },
     "0 1"},
    {"an unknown channel writes to the standard output",
     [](ChannelWorld&) {
         testing::internal::CaptureStdout();
         WriteToChannel(4000000, "to stdout\n");
         return testing::internal::GetCapturedStdout();
     },
     "to stdout\n"},
    {"an interactive read returns empty first, drops writes while pending, then the reply",
     [](ChannelWorld& world) {
         interpIO* record = PyOskeli__NewInterpIO(true, &world.pane);
         const unsigned int channel = static_cast<unsigned int>(PyOskeli__SetChannel(record));
         // A record made by the program starts with the text "None"; one made by a script's
         // new_interpIO() starts empty.
         EXPECT_EQ(record->input(), "None");
         WriteToChannel(channel, "name? ");
         std::string seen = std::string("[") + ReadFromChannel(channel) + "]";
         seen += record->waitForInput() ? " pending" : " idle";
         // "name? " is 6 bytes and "dropped" is 7, so a size still at 6 proves that the second
         // write was ignored.
         WriteToChannel(channel, "dropped");
         seen += " size=" + std::to_string(record->lastOutputStrSz());
         // Setting the input supplies the reply: the next read returns it and ends the pending
         // state, so "hi" is accepted again.
         record->setInput("Zo\xc3\xab");
         seen += std::string(" [") + ReadFromChannel(channel) + "]";
         seen += record->waitForInput() ? " pending" : " idle";
         WriteToChannel(channel, "hi");
         PyOskeli__FlushChannel(channel); // a line left open shows when flushed
         return seen + " pane=" + world.paneText();
     },
     "[] pending size=6 [Zo\xc3\xab] idle pane=name? hi"},
    {"an empty write sets the size to 0 and shows nothing more",
     [](ChannelWorld& world) {
         interpIO* record = PyOskeli__NewInterpIO(true, &world.pane);
         const unsigned int channel = static_cast<unsigned int>(PyOskeli__SetChannel(record));
         WriteToChannel(channel, "abc");
         // Taken before the empty write, which resets the size.
         const std::size_t before = record->lastOutputStrSz();
         WriteToChannel(channel, "");
         PyOskeli__FlushChannel(channel);
         return std::to_string(before) + " " + std::to_string(record->lastOutputStrSz()) + " " + world.paneText();
     },
     "3 0 abc"},
    {"a read-only pane asks the input dialog; a long reply is cut to 1023 bytes",
     [](ChannelWorld& world) {
         PyInterpreterInit__SetMainWindow(&world.window);
         world.window.textAnswer = QString(2000, QLatin1Char('x'));
         // The read waits for a dialog that runs on the GUI thread, so it has to happen on a
         // worker while this thread keeps its event loop going.
         const std::string reply = world.readOnWorker(world.channelFor(false, &world.pane));
         // The window dies with this case's world, so it must not stay registered for the cases
         // that follow.
         PyInterpreterInit__SetMainWindow(nullptr);
         const auto calls = world.window.calls();
         // The size check keeps calls[0] from being read when no dialog was asked for; "?" then
         // fails the comparison.
         const std::string asked = calls.size() == 1 ? calls[0].arguments.join("|").toStdString() : "?";
         return asked + " " + std::to_string(reply.size());
     },
     "Input Box|Prompt 1023"},
    {"a read-only pane without main window reads an empty text",
     [](ChannelWorld& world) { return "[" + world.readOnWorker(world.channelFor(false, &world.pane)) + "]"; },
     "[]"},
    {"a record without pane: MemoryError for the script",
     [](ChannelWorld& world) {
         const unsigned int channel = world.channelFor(false, nullptr);
         return runScript(world, "try:\n  _oskeli.WriteToChannel(" + std::to_string(channel)
                                     + ", 'x')\n  r = 'written'\nexcept MemoryError as e:\n  r = str(e)\n");
     },
     "lost output channel ..."},
    {"a record without pane: the C++ writer throws",
     [](ChannelWorld& world) {
         try {
             WriteToChannel(world.channelFor(false, nullptr), "x");
         } catch (const LostOutputChannel& lost) {
             return std::string(lost.what());
         }
         return std::string("written");
     },
     "lost output channel ..."},
    {"a script reads through the channel's own protocol",
     [](ChannelWorld& world) {
         // Setting the input of None changes no record, so the second read returns the starting
         // text. The quotes in the expected repr show that it is the string 'None', not the None
         // object.
         const unsigned int channel = world.channelFor(true, &world.pane);
         return runScript(world, "c = " + std::to_string(channel)
                                     + "\nfirst = _oskeli.ReadFromChannel(c)\n"
                                       "_oskeli.interpIO_input_set(None, 'ignored')\n"
                                       "r = repr((first, _oskeli.ReadFromChannel(c)))\n");
     },
     "('', 'None')"},
};

TEST(ChannelTable, Cases)
{
    app();
    for (const ChannelCase& c : kChannelCases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps pane text, recorded dialog calls and script globals from
        // leaking into the next one.
        ChannelWorld world;
        EXPECT_EQ(c.run(world), c.expected);
    }
}

TEST(ChannelTable, PaneCallsAndWritesArriveInTheirOrder)
{
    app();
    QPlainTextEdit pane;
    interpIO* record = PyOskeli__NewInterpIO(true, &pane);
    const unsigned int channel = static_cast<unsigned int>(PyOskeli__SetChannel(record));
    WriteToChannel(channel, "a");
    WriteToChannel(channel, "b");
    // postCall() flushes the open line before it queues its own call, so "ab" is inserted ahead of
    // the appended "c". True means only that the call was queued.
    EXPECT_TRUE(record->postCall("appendPlainText", QStringLiteral("c")));
    WriteToChannel(channel, "d");
    // Flushes "d" in the same way. As the last call queued, its effect on the pane shows that all
    // the earlier ones have run.
    EXPECT_TRUE(record->postCall("setEnabled", false));
    EXPECT_EQ(pane.toPlainText(), ""); // nothing before the GUI loop runs
    ASSERT_TRUE(waitFor([&] { return !pane.isEnabled(); }));
    EXPECT_EQ(pane.toPlainText(), "ab\ncd");
    // deliver() takes its writes off the count before it runs the pane calls, so none of them is
    // still counted once the pane is disabled.
    EXPECT_EQ(PyOskeli__WaitingWrites(), 0u);
}

} // namespace
