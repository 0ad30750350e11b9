// Signals bridged to Python and properties read from scripts through
// `_brellis`: how many calls per second reach a trivial Python callable when
// valueChanged(int) is emitted on the GUI thread, how many `_brellis.emit`
// calls a script makes into a bridge, and how many `_brellis.property` round
// trips a script on a worker thread makes to the GUI thread.

#include <Python.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QObject>

#include <atomic>
#include <string>
#include <thread>

#include "PyMainInterp.h"
#include "PySession.h"
#include "QObjectHandle.h"

namespace {

class Source : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int value READ value)

public:
    int value() const { return 42; }

signals:
    void valueChanged(int value);
};

QApplication& app()
{
    static int argc = 1;
    static char name[] = "signalbridge_bench";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// One session that imported the module, with a handle `o` of the source and
// a trivial callable connected to its valueChanged(int).
struct Fixture
{
    Fixture()
    {
        app();
        PyMainInterp* main = PyMainInterp::PyMainInterpInstance();
        PyEval_RestoreThread(main->getPyThreadState());
        PyObject* folder = PyUnicode_FromString(BRELLIS_MODULE_DIR);
        PyList_Append(main->getGlobalPaths(), folder);
        Py_DECREF(folder);
        main->setPyThreadState(PyEval_SaveThread());
        session = new PySession(main->newSubInterpreter());
        {
            PySession::Use use(session);
            PyObject* handle = QObjectHandle::make(&source);
            PyDict_SetItemString(session->getGlobalDict(), "o", handle);
            Py_DECREF(handle);
        }
        const int done = session->eval("import _brellis as b\n"
                                       "calls = 0\n"
                                       "def trivial(v):\n"
                                       "    pass\n"
                                       "ok = b.connect(o, 'valueChanged(int)', trivial)\n"
                                       "assert ok\n");
        if (done != 0)
            std::fprintf(stderr, "fixture failed: %s\n", session->getLastError().c_str());
    }

    Source source;
    PySession* session = nullptr;
};

Fixture& fixture()
{
    static Fixture* instance = new Fixture;
    return *instance;
}

void BM_SignalToCallableOnGuiThread(benchmark::State& state)
{
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state)
        emit f.source.valueChanged(++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignalToCallableOnGuiThread);

void BM_EmitFromScriptIntoBridge(benchmark::State& state)
{
    Fixture& f = fixture();
    constexpr int kPerRun = 1000;
    for (auto _ : state)
        f.session->eval("for i in range(1000): b.emit(o, 'valueChanged(int)', (i,))");
    state.SetItemsProcessed(state.iterations() * kPerRun);
}
BENCHMARK(BM_EmitFromScriptIntoBridge);

void BM_PropertyFromWorkerThread(benchmark::State& state)
{
    Fixture& f = fixture();
    constexpr int kPerRun = 200;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            f.session->eval("for i in range(200): b.property(o, 'value')");
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * kPerRun);
}
BENCHMARK(BM_PropertyFromWorkerThread)->UseRealTime();

} // namespace

#include "signalbridge_bench.moc"
BENCHMARK_MAIN();
