// How soon a thread gets the interpreter lock back while another thread runs
// pure Python without a pause. The waiting thread sleeps 1 ms in a loop
// (time.sleep), GILTURN_ROUNDS times (default 500); its turn is how long
// each sleep took beyond the millisecond asked. The busy thread is in
// another session (BM_TurnAcrossSessions: the hand-over passes the waiter's
// request on), or in the same one (BM_TurnWithinASession: CPython's own
// switch, for comparison).
//
// Counters, read by hand (milliseconds):
//   turn_mean, turn_p90, turn_max
// Target: turn_mean across sessions within about one switch interval
// (sys.getswitchinterval(), 5 ms): at most 7 ms.
//
// Measured on a loaded 8-core machine, three runs each: turn_mean across
// sessions 8.6 to 8.8 ms when the hand-over looked every switch interval,
// 5.6 to 6.1 ms now that it looks every tenth of one while a thread waits;
// within one session 5.2 to 5.6 ms.
#include <Python.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PyMainInterp.h"
#include "PySession.h"

namespace {

int rounds()
{
    const char* text = std::getenv("GILTURN_ROUNDS");
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : 500;
}

std::unique_ptr<PySession> newSession()
{
    return std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
}

// A thread of the session that counts without a pause until `stop` is set
// (or its own deadline passes, so that a run that goes wrong still ends).
const char* const kBusy = R"py(import threading, time
stop = False
def spin():
    deadline = time.monotonic() + 600
    n = 0
    while not stop and time.monotonic() < deadline:
        n += 1
busy = threading.Thread(target=spin)
busy.start()
time.sleep(0.05)
)py";

const char* const kStopBusy = "stop = True\nbusy.join()\n";

// The waiter's loop; leaves the turns, sorted, in milliseconds.
std::string waiterLoop(int count)
{
    return "import time\n"
           "turns = []\n"
           "for i in range(" +
           std::to_string(count) +
           "):\n"
           "    began = time.perf_counter()\n"
           "    time.sleep(0.001)\n"
           "    turns.append((time.perf_counter() - began - 0.001) * 1000)\n"
           "turns.sort()\n";
}

double turnAt(PySession& session, const char* expression)
{
    PySession::Use use(&session);
    PyObject* value = PyRun_String(expression, Py_eval_input, session.getGlobalDict(), session.getGlobalDict());
    const double result = value != nullptr ? PyFloat_AsDouble(value) : -1;
    Py_XDECREF(value);
    PyErr_Clear();
    return result;
}

void measure(benchmark::State& state, PySession& busy, PySession& waiter)
{
    if (busy.eval(kBusy) != 0) {
        state.SkipWithError("the busy thread did not start");
        return;
    }
    for (auto _ : state) {
        if (waiter.eval(waiterLoop(rounds())) != 0) {
            state.SkipWithError("the waiter's loop failed");
            break;
        }
    }
    busy.eval(kStopBusy);
    state.counters["turn_mean"] = turnAt(waiter, "sum(turns) / len(turns)");
    state.counters["turn_p90"] = turnAt(waiter, "turns[len(turns) * 9 // 10]");
    state.counters["turn_max"] = turnAt(waiter, "turns[-1]");
}

void BM_TurnAcrossSessions(benchmark::State& state)
{
    auto busy = newSession();
    auto waiter = newSession();
    measure(state, *busy, *waiter);
}
BENCHMARK(BM_TurnAcrossSessions)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TurnWithinASession(benchmark::State& state)
{
    auto session = newSession();
    measure(state, *session, *session);
}
BENCHMARK(BM_TurnWithinASession)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
