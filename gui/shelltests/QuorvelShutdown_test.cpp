// The end of a console or batch run while drivers, plug-ins and Python
// threads still reach each other through the handlers: the run ends in
// order, with exit code 0 (and cleanly under AddressSanitizer).

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <string>

namespace {

// Leaves every interface started with a Python thread still committing.
const char* const kBusyJob =
    "import threading, time\n"
    "import interpreter\n"
    "benches = [interpreter.interface(i) for i in range(interpreter.interfaceCount())]\n"
    "for bench in benches:\n"
    "    assert bench.start()\n"
    "def pump():\n"
    "    i = 0\n"
    "    while True:\n"
    "        for bench in benches:\n"
    "            bench.setField('Command', 'speed', str(i % 1000))\n"
    "            bench.commit()\n"
    "        i += 1\n"
    "threading.Thread(target=pump, daemon=True).start()\n"
    "time.sleep(0.3)\n"
    "print('JOB LEFT')\n";

struct Fixture {
    const char* name;
    const char* driver;
    bool recorder;
    // A tool plug-in library of the test libraries, or none.
    const char* tool;
    int interfaces;
    // Batch runs (a fault that shows now and then shows in one of them).
    int runs;
};

TEST(QuorvelShutdown, RunsEndInOrderWhileEverythingStillRuns)
{
    const Fixture fixtures[] = {
        {"busy job", "TestDriverSound", false, nullptr, 1, 1},
        {"driver whose stop raises a state request", "TestDriverStopRequests", false, nullptr, 1, 1},
        {"recording plug-in", "TestDriverSound", true, nullptr, 1, 1},
        // Registered on both handlers: neither may deliver to it once it is gone.
        {"tool plug-in on two interfaces", "TestDriverSound", false, "TestPlugEveryInterface", 2, 3},
    };
    for (const Fixture& f : fixtures) {
        for (const bool console : {false, true}) {
            for (int run = 0; run < (console ? 1 : f.runs); ++run) {
                TempFolder tmp;
                const QString job = QString::fromStdString(tmp.write("job.py", kBusyJob));
                std::map<QString, QString> keys{{"Globals/InterfaceSize", QString::number(f.interfaces)}};
                for (int i = 0; i < f.interfaces; ++i) {
                    const QString group = QString("Interface_%1/").arg(i);
                    keys[group + "ConfigFile"] = QString(DREVIK_FIXTURES_DIR) + "/minimal.xml";
                    keys[group + "BusDriver"] = testLib(f.driver);
                    keys[group + "UiFile"] = QString("./i%1.ui").arg(i);
                }
                if (f.recorder)
                    keys["Interface_0/Plugin"] = RECORDING_PLUGIN_PATH;
                if (f.tool != nullptr)
                    keys["Tools/Plugin_0"] = testLib(f.tool);
                const QString ini = writeSession(QString::fromStdString(tmp.file("s.ini")), keys);
                const QuorvelResult r =
                    console ? runQuorvel({"-I", ini, "-i"}, "exec(open(r'" + job.toUtf8() + "').read())\nexit()\n")
                            : runQuorvel({"-I", ini, "-b", job});
                const std::string what =
                    std::string(f.name) + (console ? " (console)" : " (batch run " + std::to_string(run + 1) + ")");
                EXPECT_TRUE(r.finished) << what;
                EXPECT_EQ(r.code, 0) << what << "\n" << r.err;
                EXPECT_TRUE(contains(r.out, "JOB LEFT")) << what << "\n" << r.out;
                EXPECT_TRUE(contains(r.out, "[[~]] END\n")) << what << "\n" << r.out;
                EXPECT_FALSE(contains(r.err, "CRITICAL ERROR")) << what << "\n" << r.err;
                EXPECT_FALSE(contains(r.err, "Sanitizer")) << what << "\n" << r.err;
                if (f.recorder) {
                    EXPECT_TRUE(contains(r.out, "stopping plugin Recorder\n")) << what;
                }
                if (f.tool != nullptr) {
                    EXPECT_TRUE(contains(r.out, "destroying plugin EveryInterface\n")) << what << "\n" << r.out;
                }
            }
        }
    }
}

// A script thread that holds a plug-in's action and keeps calling it while
// the run ends: its calls are refused with an error once the plug-in goes,
// never made on the plug-in destroyed. The automations plug-in beside the
// program is a tool plug-in of every run.
TEST(QuorvelShutdown, AScriptThreadStillCallingAPluginActionAsTheRunEnds)
{
    const char* const job = "import threading, time\n"
                            "import interpreter\n"
                            "status = interpreter.plugin('Sarnoth').action('status')\n"
                            "def poll():\n"
                            "    while True:\n"
                            "        status(0)\n"
                            "threading.Thread(target=poll, daemon=True).start()\n"
                            "time.sleep(0.3)\n"
                            "print('JOB LEFT')\n";
    for (const bool console : {false, false, false, true}) {
        TempFolder tmp;
        const QString path = QString::fromStdString(tmp.write("job.py", job));
        const QString ini = writeSession(QString::fromStdString(tmp.file("s.ini")),
                                         {{"Globals/InterfaceSize", "1"},
                                          {"Interface_0/ConfigFile", QString(DREVIK_FIXTURES_DIR) + "/minimal.xml"},
                                          {"Interface_0/BusDriver", testLib("TestDriverSound")},
                                          {"Interface_0/UiFile", "./i0.ui"}});
        const QuorvelResult r = console
                                    ? runQuorvel({"-I", ini, "-i"}, "exec(open(r'" + path.toUtf8() + "').read())\nexit()\n")
                                    : runQuorvel({"-I", ini, "-b", path});
        const char* what = console ? "console" : "batch";
        EXPECT_TRUE(r.finished) << what;
        EXPECT_EQ(r.code, 0) << what << "\n" << r.err;
        EXPECT_TRUE(contains(r.out, "JOB LEFT")) << what << "\n" << r.out;
        EXPECT_TRUE(inOrder(r.out, {"[[~]] BEGIN\n", "destroying plugin Sarnoth\n", "[[~]] END\n"})) << what;
        EXPECT_FALSE(contains(r.err, "CRITICAL ERROR")) << what << "\n" << r.err;
        EXPECT_FALSE(contains(r.err, "Sanitizer")) << what << "\n" << r.err;
    }
}

} // namespace
