// Binding of drivers and plug-ins against real libraries built for the
// purpose (bin/testlibs/), the search paths a loaded library goes on, and
// driver scripts through the linked Python driver library.

#include <Python.h>

#include <gtest/gtest.h>

#include "Drevik.h"
#include "DriverBinding.h"
#include "GenericBusObject.h"
#include "LibrarySearchPath.h"
#include "ICDPlainFactory.h"
#include "PeriodicLoad.h"
#include "PluginLibrary.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "PythonPluginSeam.h"
#include "TempFolder.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>

#include <string>

namespace {

// Both folders come from macros set by the build, so the tests do not depend on the directory they
// are run from.
const QString kLibs = TESTLIBS_DIR;
const QString kDescription = QString(DREVIK_FIXTURES_DIR) + "/all_types.xml";

// Gives the full path of a test library: "TestDriverSound" becomes kLibs +
// "/libTestDriverSound.so". The expected error texts use it too, because the messages quote the
// path exactly as it was passed in.
QString lib(const char* name)
{
    return kLibs + "/lib" + name + ".so";
}

// One row of the driver table. Since the error is a pattern, literal text holding characters such
// as "$", "(" or "." has to go through QRegularExpression::escape first.
struct DriverCase {
    QString path;
    bool bound;
    QString error; // a regular expression matching the whole text
};

TEST(DriverBinding, EachFaultGivesItsText)
{
    TempFolder tmp;
    // The content is that of a working example driver, so the suffix alone can account for the
    // failure expected of this row.
    const QString upper = QString::fromStdString(tmp.write("loopback.PY", TempFolder::read(std::string(EXAMPLES_DIR) + "/loopback_bus_driver.py")));
    const QString esc = QRegularExpression::escape(kDescription);
    // An empty pattern means that no text may be given. The null-create row expects this although
    // its binding fails, so callers have to go by the return value and not by the error text.
    const DriverCase cases[] = {
        {kLibs + "/missing.so", false, "BusDriver file does not exists\n"},
        {lib("TestDriverNoVersion"), false, "Cannot resolve symbol: .*GetGenericDriverAPIVersion.*\n"},
        {lib("TestDriverOtherVersion"), false,
         QRegularExpression::escape("Mismatching api version for bus driver " + lib("TestDriverOtherVersion") +
                                    " ( current $Revision: 122971 $ while bus $Revision: 100000 $)")},
        {lib("TestDriverNullCreate"), false, ""},
        {lib("TestDriverLoadFails"), false, "Cannot connect to bus parsing : " + esc + "\nDetail:\n"},
        // The suffix test is case-sensitive: a ".PY" file is taken for a library.
        {upper, false, "Cannot resolve symbol: .*\n"},
        {lib("TestDriverSound"), true, ""},
    };
    for (const DriverCase& c : cases) {
        Drevik handler("bench");
        BoundDriver bound;
        // Starts with text in it so that rows expecting an empty error also prove that
        // bindBusDriver clears what an earlier call left there.
        QString error = "stale";
        EXPECT_EQ(bindBusDriver(c.path, kDescription, &handler, &bound, &error), c.bound) << c.path.toStdString();
        // The \A and \z anchors make the pattern cover the whole text, and the dot option lets
        // ".*" run across line breaks in the loader's message. The pattern is not put in a group,
        // so a row using "|" at its top level must add its own parentheses.
        EXPECT_TRUE(QRegularExpression("\\A" + c.error + "\\z", QRegularExpression::DotMatchesEverythingOption)
                        .match(error)
                        .hasMatch())
            << c.path.toStdString() << ": " << error.toStdString();
        // A failed binding must leave the bus null, which is what the clean-up below relies on.
        EXPECT_EQ(bound.bus != nullptr, c.bound);
        if (bound.bus) {
            EXPECT_NE(bound.driver, nullptr);
            EXPECT_TRUE(bound.bus->bind(&handler));
            // The caller releases both halves: the driver through the destroy function delivered
            // with the binding, then the bus with a plain delete.
            bound.destroy(bound.driver);
            delete bound.bus;
        }
    }
}

TEST(DriverBinding, LibraryFolderGoesFirstOnPath)
{
    // A null "before" stands for a PATH that is not set at all. The folder must then stand alone,
    // with no trailing colon, which would add an empty entry; otherwise it goes in front, as in
    // kLibs + ":/usr/bin:/bin".
    struct {
        const char* before;
        QByteArray expected;
    } rows[] = {{nullptr, kLibs.toLocal8Bit()}, {"/usr/bin:/bin", kLibs.toLocal8Bit() + ":/usr/bin:/bin"}};
    for (const auto& row : rows) {
        if (row.before)
            qputenv("PATH", row.before);
        else
            qunsetenv("PATH");
        Drevik handler("bench");
        BoundDriver bound;
        QString error;
        // An assertion rather than an expectation, because the lines below call through the
        // binding and would crash if it had failed.
        ASSERT_TRUE(bindBusDriver(lib("TestDriverSound"), kDescription, &handler, &bound, &error));
        EXPECT_EQ(qgetenv("PATH"), row.expected);
        bound.destroy(bound.driver);
        delete bound.bus;
    }
}

// The folder lands in the interpreter's global path list, so every session
// made afterwards finds modules beside the library.
TEST(DriverBinding, LibraryFolderJoinsTheInterpretersPaths)
{
    PyMainInterp* holder = PyMainInterp::PyMainInterpInstance();
    ASSERT_NE(holder, nullptr);
    // Has to come before the session is made, since the test is about what a new sub-interpreter
    // starts out with.
    addLibrarySearchPath(kLibs.toStdString());
    PySession session(holder->newSubInterpreter());
    // The check runs inside Python: if the folder is not in sys.path the assert raises, eval does
    // not return 0, and the session's last error says why.
    ASSERT_EQ(session.eval("import sys\nassert '" + kLibs.toStdString() + "' in sys.path"), 0)
        << session.getLastError();
}

TEST(DriverBinding, ScriptDriversBindAndReportTheirErrors)
{
    TempFolder tmp;
    // Raises at the top level, so the script fails as soon as it is run, before it could define
    // any driver.
    const QString failing = QString::fromStdString(tmp.write("failing.py", "raise RuntimeError('boom')\n"));
    const QString loopback = QString(EXAMPLES_DIR) + "/loopback_bus_driver.py";
    // Two handlers, so that the set read at the end can show the sound and the failed binding
    // separately.
    Drevik good("good"), bad("bad");
    BoundDriver bound;
    QString error;
    ASSERT_TRUE(bindBusDriver(loopback, kDescription, &good, &bound, &error)) << error.toStdString();
    EXPECT_TRUE(bound.bus->bind(&good));

    BoundDriver none;
    EXPECT_FALSE(bindBusDriver(failing, kDescription, &bad, &none, &error));
    const QString head = "Cannot connect to bus parsing : " + kDescription + "\nDetail:\n";
    // Only the start and the exception are compared, because the text between them is Python's own
    // traceback, with paths that change from run to run.
    EXPECT_TRUE(error.startsWith(head)) << error.toStdString();
    EXPECT_TRUE(error.contains("RuntimeError: boom")) << error.toStdString();
    EXPECT_EQ(none.bus, nullptr);

    // Both handlers are served by Python drivers, the failed one too.
    const auto set = PythonPluginSeam::pythonDriverHandlers();
    EXPECT_EQ(set.count(&good), 1u);
    EXPECT_EQ(set.count(&bad), 1u);
    bound.destroy(bound.driver);
    delete bound.bus;
}

struct PluginCase {
    QString path;
    bool loaded;
    QString error; // regular expression for the whole text
};

// Binding tells when an interface's periodic messages need as many frames a
// tick as its driver sends in one, or more: the replay driver holds each
// send for 2 ms, so its 20 ms tick carries about ten, and ten fill it.
TEST(PeriodicLoad, TheReplayDriversTickCarriesAboutTenFrames)
{
    // A 20 ms message costs one frame a tick and a 40 ms one half a frame. Nine and two make 9 +
    // 2/2 = 10.0, which reaches the limit of 20000 / 2000 = 10 and is told; eight and three make 8
    // + 3/2 = 9.5 and stay silent.
    const struct {
        const char* what;
        int every20ms;
        int every40ms;
        const char* driver;
        const char* told; // empty: nothing said
    } rows[] = {
        {"nine every tick", 9, 0, "/bin/libPennark.so", ""},
        {"nine every tick, two every other", 9, 2, "/bin/libPennark.so",
         "WARNING:: interface Bench: its periodic messages take 10.0 frames a tick of 20000 us, at least what its "
         "driver sends in one (about 10 of 2000 us each): they go out late, further apart than their periods"},
        {"ten every tick", 10, 0, "/bin/libPennark.so",
         "WARNING:: interface Bench: its periodic messages take 10.0 frames a tick of 20000 us, at least what its "
         "driver sends in one (about 10 of 2000 us each): they go out late, further apart than their periods"},
        {"twelve every tick", 12, 0, "/bin/libPennark.so",
         "WARNING:: interface Bench: its periodic messages take 12.0 frames a tick of 20000 us, at least what its "
         "driver sends in one (about 10 of 2000 us each): they go out late, further apart than their periods"},
        {"eight every tick, three every other", 8, 3, "/bin/libPennark.so", ""},
        {"a driver that does not say", 12, 0, "/bin/libOther.so", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string messages;
        int id = 1;
        // The id runs on from the first group into the second, which keeps names and ids unique
        // within a description. A row must stay below 99 messages, as that id is taken by the one
        // added after the loop.
        for (const auto& group : {std::make_pair(row.every20ms, 20000), std::make_pair(row.every40ms, 40000)})
            for (int i = 0; i < group.first; ++i, ++id)
                messages += "<message name=\"M" + std::to_string(id) + "\" id=\"" + std::to_string(id) +
                            "\" width=\"16\" iotype=\"tx\" usecperiodtime=\"" + std::to_string(group.second) +
                            "\"><field name=\"f\" type=\"ushort\" offset=\"0\" width=\"16\"/></message>\n";
        // And a message sent on commit only, which takes no frame a tick.
        messages += "<message name=\"Once\" id=\"99\" width=\"16\" iotype=\"tx\"><field name=\"f\" "
                    "type=\"ushort\" offset=\"0\" width=\"16\"/></message>\n";
        TempFolder tmp;
        const std::string path = tmp.write("bench.xml", "<?xml version=\"1.0\"?>\n<drevik name=\"Bench\" "
                                                        "version=\"1.0\"><hilevel>\n" + messages + "</hilevel></drevik>\n");
        Drevik handler("bench");
        ICDPlainFactory factory;
        // Stops on a description that does not parse, so that a silent row cannot pass merely
        // because no messages were read.
        ASSERT_TRUE(handler.parseXMLConfig(path, &factory)) << handler.getparseXMLError();
        EXPECT_EQ(PeriodicLoad::overloadLine("Bench", &handler, row.driver, 20000).toStdString(), row.told);
    }
}

TEST(PluginLoading, EachFaultGivesItsText)
{
    TempFolder tmp;
    const QString script = QString::fromStdString(tmp.write("tool.py", "pass\n"));
    const std::string host = getPluginAPIVersion();
    // The table spells this version out in its mismatch text, so the two have to be changed
    // together.
    ASSERT_EQ(host, "$Revision: 122971 $ P8.8");
    // The mismatching library has the same revision and differs only in its ending, P7.1 against
    // P8.8, so the whole string counts. Unlike its driver counterpart, the null-create plug-in is
    // expected to load: loading hands over the entry points, and what create returns plays no part
    // yet.
    const PluginCase cases[] = {
        {lib("TestPlugNotALibrary"), false, "Cannot load symbol: .*\n"},
        {lib("TestPlugNoDestroy"), false, "Cannot load symbol: .*onDestroy.*\n"},
        {lib("TestPlugOtherVersion"), false,
         QRegularExpression::escape("Mismatching api version for plugin " + lib("TestPlugOtherVersion") +
                                    " ( current $Revision: 122971 $ P8.8 while plugin $Revision: 122971 $ P7.1)")},
        {script, true, ""},
        {lib("TestPlugNullCreate"), true, ""},
        {lib("TestPlugTwins"), true, ""},
    };
    for (const PluginCase& c : cases) {
        PluginEntries entries;
        QString error;
        EXPECT_EQ(loadPluginEntries(c.path, host, &entries, &error), c.loaded) << c.path.toStdString();
        EXPECT_TRUE(QRegularExpression("\\A" + c.error + "\\z", QRegularExpression::DotMatchesEverythingOption)
                        .match(error)
                        .hasMatch())
            << c.path.toStdString() << ": " << error.toStdString();
        // The entries come as a pair or not at all: a library lacking only onDestroy must not
        // leave create filled in. A script has to supply both as well.
        EXPECT_EQ(entries.create != nullptr, c.loaded);
        EXPECT_EQ(entries.destroy != nullptr, c.loaded);
    }
}

} // namespace
