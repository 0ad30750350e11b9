// Console commands: how many one-line statements a console thread handles
// per second from onEval to evaluated(), and how long 1,000 pasted lines take
// to be fed to a console widget and evaluated, with the GUI loop running.

#include <benchmark/benchmark.h>

#include <Python.h>

#include "QPyConsole.h"
#include "QPyConsoleThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextEdit>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kStatements = 2000;
constexpr int kPastedLines = 1000;
constexpr qint64 kGiveUpMs = 60000;

// Waits, with the GUI loop running, until `condition()` holds or time runs out.
template <class Condition>
bool waitWithEvents(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kGiveUpMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// One statement at a time: the next goes to the thread once the last one
// has been handled.
void BM_StatementsOnEvalToEvaluated(benchmark::State& state)
{
    QPlainTextEdit pane;
    QPyConsoleThread thread(&pane);
    std::atomic<int> handled{0};
    QObject::connect(&thread, &QPyConsoleThread::evaluated, &thread, [&] { ++handled; }, Qt::DirectConnection);
    thread.start();
    for (auto _ : state) {
        handled = 0;
        for (int i = 0; i < kStatements; ++i) {
            thread.onEval(QStringLiteral("x = %1").arg(i));
            while (handled.load() <= i)
                std::this_thread::yield();
        }
        state.PauseTiming();
        QCoreApplication::processEvents(); // the prompts reach the pane
        pane.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
    thread.quit();
    thread.wait();
}
BENCHMARK(BM_StatementsOnEvalToEvaluated)->Unit(benchmark::kMillisecond);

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

// 1,000 pasted lines, each fed once the one before has been evaluated.
void BM_PastedLinesFedAndEvaluated(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < kPastedLines; ++i)
        text += QStringLiteral("x = %1\n").arg(i);
    for (auto _ : state) {
        state.PauseTiming();
        auto console = std::make_unique<PastingConsole>();
        std::atomic<int> handled{0};
        QObject::connect(console->getConsoleThread(), &QPyConsoleThread::evaluated, console.get(),
                         [&] { ++handled; }, Qt::DirectConnection);
        waitWithEvents([&] { return console->toPlainText().endsWith(">>>"); });
        state.ResumeTiming();

        console->paste(text);
        if (!waitWithEvents([&] { return handled.load() == kPastedLines && !console->getConsoleThread()->isBusy(); })) {
            state.SkipWithError("the pasted lines were not all evaluated");
            break;
        }
        state.PauseTiming();
        console.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPastedLines);
}
BENCHMARK(BM_PastedLinesFedAndEvaluated)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
