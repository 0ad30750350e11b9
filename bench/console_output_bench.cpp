// Console output: how many writes a script makes on one thread when its
// output goes to a pane, and how long 50,000 printed lines take to be shown
// in the pane with the GUI loop running. Also reports the highest number of
// writes that waited for the GUI thread.

#include <benchmark/benchmark.h>

#include <Python.h>

#include "PyMainInterp.h"
#include "PyOskeli.h"
#include "PySession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kScriptWrites = 20000;
constexpr int kShownLines = 50000;

// A session whose standard streams go to a pane of its own.
struct Console
{
    Console()
    {
        channel = static_cast<unsigned int>(PyOskeli__SetChannel(PyOskeli__NewInterpIO(false, &pane)));
        session = std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
        PyOskeli__CreatePyStdioCatcher(session.get(), channel);
        session->eval("import oskeli\nch = " + std::to_string(channel) + "\nwrite = oskeli.WriteToChannel\n");
    }
    QPlainTextEdit pane;
    unsigned int channel = 0;
    std::unique_ptr<PySession> session;
};

std::unique_ptr<Console> g_console;

void showPending()
{
    while (PyOskeli__WaitingWrites() != 0)
        QCoreApplication::processEvents();
    g_console->pane.clear();
}

// WriteToChannel called by a script in a loop; the GUI loop does not run
// while it writes.
void BM_ScriptWriteToChannel(benchmark::State& state)
{
    const std::string loop = "for i in range(" + std::to_string(kScriptWrites) + "): write(ch, 'line of text\\n')";
    for (auto _ : state) {
        g_console->session->eval(loop);
        state.PauseTiming();
        showPending();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kScriptWrites);
}
BENCHMARK(BM_ScriptWriteToChannel)->Unit(benchmark::kMillisecond);

// print() through the redirected sys.stdout: two writes per line.
void BM_ScriptPrint(benchmark::State& state)
{
    const std::string loop = "for i in range(" + std::to_string(kScriptWrites) + "): print(i)";
    for (auto _ : state) {
        g_console->session->eval(loop);
        state.PauseTiming();
        showPending();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kScriptWrites);
}
BENCHMARK(BM_ScriptPrint)->Unit(benchmark::kMillisecond);

// 50,000 lines printed by a script thread until the pane shows all of them,
// with the GUI loop running meanwhile.
void BM_PrintedLinesShown(benchmark::State& state)
{
    QTextDocument* document = g_console->pane.document();
    const std::string loop = "for i in range(" + std::to_string(kShownLines) + "): print('line', i)";
    std::size_t peak = 0;
    for (auto _ : state) {
        g_console->pane.clear();
        PyOskeli__ResetPeakWaitingWrites();
        QElapsedTimer timer;
        timer.start();
        std::thread script([&] { g_console->session->eval(loop); });
        // The last line ends with a newline: one empty block follows it.
        while (document->blockCount() < kShownLines + 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        script.join();
        peak = std::max(peak, PyOskeli__PeakWaitingWrites());
    }
    state.counters["peak_waiting_writes"] = static_cast<double>(peak);
    state.SetItemsProcessed(state.iterations() * kShownLines);
}
BENCHMARK(BM_PrintedLinesShown)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_console = std::make_unique<Console>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_console.reset();
    return 0;
}
