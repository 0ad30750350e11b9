// Running a script list: 100 one-line scripts, each with its log file
// beside it, from the press of Run until the tab is ready again (target:
// within 5 s). The time includes the run's new sub-interpreter.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "QPyScriptFrame.h"

namespace {

constexpr int kScripts = 100;
constexpr int kGiveUpMs = 120000;

void BM_RunScriptList(benchmark::State& state)
{
    QTemporaryDir dir;
    QPyScriptFrame frame(QStringList{"* Session : bench", ""});
    // The state machine starts with the event loop.
    QCoreApplication::processEvents();
    for (int i = 0; i < kScripts; ++i) {
        const QString path = dir.filePath(QString("script%1.py").arg(i, 3, 10, QChar('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("value = 1\n") < 0) {
            state.SkipWithError("cannot write the scripts");
            return;
        }
        file.close();
        frame.appendRow(path);
    }
    for (auto _ : state) {
        QSignalSpy ended(&frame, &QPyScriptFrame::thread_terminated);
        QElapsedTimer timer;
        timer.start();
        frame.run();
        QDeadlineTimer deadline(kGiveUpMs);
        while (ended.count() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ended.count() == 0) {
            state.SkipWithError("the run did not end");
            return;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["log_files"] = QDir(dir.path()).entryList({"*.log"}, QDir::Files).size();
    state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_RunScriptList)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
