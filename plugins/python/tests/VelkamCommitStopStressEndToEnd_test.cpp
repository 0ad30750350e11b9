// Three interfaces over the replay driver, a thread committing on each
// through the handshake (as a script's interface.commit() does) and one
// thread stopping every bus, waiting 50 ms and starting them again, every
// 100 ms; meanwhile a Python plug-in on the first interface commits the
// committed message through commitSingleMessage, from a thread of its own and
// at the end of every transmit cycle, packing whatever value is pending.
// Every commit that answered 0 is in its interface's output, in order, and
// was there before the commit returned; commits that answered 2 (not
// started) are not counted.
//
// Runs for 2 seconds; COMMIT_STRESS_SECONDS sets another duration. The
// figures are printed on standard output.
#include "VelkamTestSupport.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CountingBench.h"
#include "Watchdog.h"

using velkamtest::pyRepr;
using velkamtest::waitFor;

namespace {

const char* const kPluginScript =
    "import threading, time\n"
    "counts = {'commits': 0, 'refused': 0, 'callback': 0, 'last': 0}\n"
    "def commit():\n"
    "    if not pp.commitSingleMessage(pid, hid, 'M0'):\n"
    "        counts['refused'] += 1\n"
    "    counts['commits'] += 1\n"
    "def on_event(e):\n"
    "    counts['last'] = e\n"
    "    if e == 2101:\n"
    "        counts['callback'] += 1\n"
    "        commit()\n"
    "pp.setConsumeICDEventCallback(pid, hid, on_event)\n"
    "halt = threading.Event()\n"
    "def own():\n"
    "    while not halt.is_set():\n"
    "        commit()\n"
    "        time.sleep(0.0005)\n"
    "worker = threading.Thread(target=own)\n";

// The plug-in goes before the handler it is attached to.
struct PluginEnd {
    ~PluginEnd() { ProxyPythonPluginNS::onDestroy(); }
};

}  // namespace

TEST(VelkamCommitStopStress, CommitsOnThreeInterfacesWhileTheBusesStopAndStart)
{
    using counting::Clock;
    const auto duration = counting::stressDuration("COMMIT_STRESS_SECONDS", 2);
    testwatch::Watchdog watchdog("commits on three interfaces while the buses stop and start",
                                 duration + std::chrono::seconds(120));
    PennarkLibrary library;
    ASSERT_TRUE(library.resolve());
    TempFolder folder;
    std::array<std::unique_ptr<counting::CountingBench>, 3> benches;
    for (int i = 0; i < 3; ++i) {
        benches[i] = std::make_unique<counting::CountingBench>(library, folder, "bench" + std::to_string(i), 1,
                                                               10 * i);
        ASSERT_TRUE(benches[i]->setUp());
    }

    auto* plugin = static_cast<ProxyPythonPlugin*>(ProxyPythonPluginNS::onCreate());
    PluginEnd pluginEnd;
    plugin->setFileName(folder.write("plugin.py", std::string(velkamtest::scriptHeader()) + kPluginScript));
    testing::internal::CaptureStdout();
    plugin->onSetDrevik(benches[0]->handler());
    testing::internal::GetCapturedStdout();
    PySession* session = plugin->getSession();
    ASSERT_EQ(session->eval("worker.start()"), 0) << session->getLastError();

    const auto end = Clock::now() + duration;
    std::atomic<int> running{3};
    std::array<counting::Ledger, 3> ledgers;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            benches[i]->commitCounting(0, ledgers[i], [&] { return Clock::now() < end; });
            running.fetch_sub(1);
        });
    }
    threads.emplace_back([&] {
        while (running.load() > 0) {
            for (auto& bench : benches) bench->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (auto& bench : benches) EXPECT_TRUE(bench->start());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(session->eval("halt.set()\nworker.join(60)\nassert not worker.is_alive()"), 0)
        << session->getLastError();

    counting::Tally total;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("interface " + std::to_string(i));
        const counting::Tally tally = counting::check(benches[i]->finish(), ledgers[i]);
        EXPECT_GT(tally.confirmed, 0u);
        total += tally;
    }
    EXPECT_EQ(total.lost, 0u);
    EXPECT_EQ(total.early, 0u);
    // The plug-in's callback has caught up once it sees a marker sent after
    // the rest.
    benches[0]->handler()->sendICDEvent(9999);
    ASSERT_TRUE(waitFor([&] { return pyRepr(session, "counts['last']") == "9999"; }, 120.0));
    EXPECT_NE(pyRepr(session, "counts['commits']"), "0");
    EXPECT_EQ(pyRepr(session, "counts['refused']"), "0");
    std::printf("[stress] three interfaces and a plug-in: commits answered 0 %zu, sent %zu, lost %zu, sent only "
                "after returning %zu; answered 2 %zu; the plug-in's commits %s (%s at the end of a cycle)\n",
                total.confirmed, total.sent, total.lost, total.early, total.notStarted,
                pyRepr(session, "counts['commits']").c_str(), pyRepr(session, "counts['callback']").c_str());
}
