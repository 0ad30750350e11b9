// The end of a console or batch run while drivers, plug-ins and Python
// threads still reach each other through the handlers: the run ends in
// order, with exit code 0 (and cleanly under AddressSanitizer).

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <string>

namespace {

// Leaves the interface started with a Python thread still committing.
const char* const kBusyJob =
    "import threading, time\n"
    "import interpreter\n"
    "bench = interpreter.interface(0)\n"
    "assert bench.start()\n"
    "def pump():\n"
    "    i = 0\n"
    "    while True:\n"
    "        bench.setField('Command', 'speed', str(i % 1000))\n"
    "        bench.commit()\n"
    "        i += 1\n"
    "threading.Thread(target=pump, daemon=True).start()\n"
    "time.sleep(0.3)\n"
    "print('JOB LEFT')\n";

struct Fixture {
    const char* name;
    const char* driver;
    bool recorder;
};

TEST(QuorvelShutdown, RunsEndInOrderWhileEverythingStillRuns)
{
    const Fixture fixtures[] = {
        {"busy job", "TestDriverSound", false},
        {"driver whose stop raises a state request", "TestDriverStopRequests", false},
        {"recording plug-in", "TestDriverSound", true},
    };
    for (const Fixture& f : fixtures) {
        for (const bool console : {false, true}) {
            TempFolder tmp;
            const QString job = QString::fromStdString(tmp.write("job.py", kBusyJob));
            std::map<QString, QString> keys{{"Globals/InterfaceSize", "1"},
                                            {"Interface_0/ConfigFile", QString(DREVIK_FIXTURES_DIR) + "/minimal.xml"},
                                            {"Interface_0/BusDriver", testLib(f.driver)},
                                            {"Interface_0/UiFile", "./i0.ui"}};
            if (f.recorder)
                keys["Interface_0/Plugin"] = RECORDING_PLUGIN_PATH;
            const QString ini = writeSession(QString::fromStdString(tmp.file("s.ini")), keys);
            const QuorvelResult r =
                console ? runQuorvel({"-I", ini, "-i"}, "exec(open(r'" + job.toUtf8() + "').read())\nexit()\n")
                        : runQuorvel({"-I", ini, "-b", job});
            const std::string what = std::string(f.name) + (console ? " (console)" : " (batch)");
            EXPECT_TRUE(r.finished) << what;
            EXPECT_EQ(r.code, 0) << what << "\n" << r.err;
            EXPECT_TRUE(contains(r.out, "JOB LEFT")) << what << "\n" << r.out;
            EXPECT_TRUE(contains(r.out, "[[~]] END\n")) << what << "\n" << r.out;
            EXPECT_FALSE(contains(r.err, "Sanitizer")) << what << "\n" << r.err;
            if (f.recorder)
                EXPECT_TRUE(contains(r.out, "stopping plugin Recorder\n")) << what;
        }
    }
}

} // namespace
