#include "ThreadStates.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace threadstates {
namespace {

struct StateInfo
{
    const PySession* session;
    unsigned long owner;      // the OS thread that may make the state current
    std::vector<int> running; // ExecType of each open run, innermost last
    unsigned long long enteredAt = 0;
    Interruption interrupted = Interruption::None; // since its outermost run began
};

std::mutex g_mutex;
// Never destroyed: threads of plug-ins and drivers may still enter or leave
// a session while the process runs its exit handlers, and must not meet a
// table that is being torn down.
std::unordered_map<PyThreadState*, StateInfo>& g_states = *new std::unordered_map<PyThreadState*, StateInfo>;
unsigned long long g_entries = 0;
std::atomic<PyThreadState*> g_mainState{nullptr};

// The state this module made current on the calling thread.
thread_local PyThreadState* t_held = nullptr;

} // namespace

PyThreadState* held()
{
    PyThreadState* current = _PyThreadState_UncheckedGet();
    if (current == nullptr)
        return nullptr;
    if (current == t_held)
        return current;
    if (current == g_mainState.load())
        return nullptr;
    const unsigned long me = PyThread_get_thread_ident();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_states.find(current);
        if (it != g_states.end())
            return it->second.owner == me ? current : nullptr;
    }
    // A state CPython made itself (a thread started by the threading module)
    // is used only by the thread it was made for, which CPython notes as
    // that thread's own state when the thread starts. Compared as pointers:
    // `current` may belong to another thread that is ending and frees it at
    // this very moment, so it is never read through.
    return PyGILState_GetThisThreadState() == current ? current : nullptr;
}

PyThreadState* markHeld(PyThreadState* state)
{
    PyThreadState* before = t_held;
    t_held = state;
    return before;
}

void setMainState(PyThreadState* state)
{
    g_mainState.store(state);
}

void add(PyThreadState* state, const PySession* session, unsigned long owner)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_states[state] = StateInfo{session, owner, {}, 0};
}

void remove(PyThreadState* state)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_states.erase(state);
}

PyThreadState* find(const PySession* session, unsigned long owner)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& entry : g_states)
        if (entry.second.session == session && entry.second.owner == owner)
            return entry.first;
    return nullptr;
}

std::vector<PyThreadState*> statesOf(const PySession* session)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<PyThreadState*> states;
    for (const auto& entry : g_states)
        if (entry.second.session == session)
            states.push_back(entry.first);
    return states;
}

void pushRunning(PyThreadState* state, int type)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_states.find(state);
    if (it == g_states.end())
        return;
    if (it->second.running.empty())
        it->second.interrupted = Interruption::None;
    it->second.running.push_back(type);
    it->second.enteredAt = ++g_entries;
}

Interruption interruption(PyThreadState* state)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_states.find(state);
    return it == g_states.end() ? Interruption::None : it->second.interrupted;
}

void markInterrupted(PyThreadState* state, Interruption how)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_states.find(state);
    if (it != g_states.end())
        it->second.interrupted = how;
}

size_t popRunning(PyThreadState* state)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_states.find(state);
    if (it == g_states.end() || it->second.running.empty())
        return 0;
    it->second.running.pop_back();
    return it->second.running.size();
}

int running(PyThreadState* state)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_states.find(state);
    if (it == g_states.end() || it->second.running.empty())
        return 0;
    return it->second.running.back();
}

std::vector<unsigned long> runningOwners(const PySession* session, unsigned long except)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<unsigned long> owners;
    for (const auto& entry : g_states)
        if (entry.second.session == session && !entry.second.running.empty()
            && entry.second.owner != except)
            owners.push_back(entry.second.owner);
    return owners;
}

PyThreadState* lastRunning(const PySession* session)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    PyThreadState* last = nullptr;
    unsigned long long lastAt = 0;
    for (const auto& entry : g_states)
        if (entry.second.session == session && !entry.second.running.empty()
            && entry.second.enteredAt > lastAt) {
            last = entry.first;
            lastAt = entry.second.enteredAt;
        }
    return last;
}

PyThreadState* innermostRunning(unsigned long owner, const PySession** session)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    PyThreadState* last = nullptr;
    unsigned long long lastAt = 0;
    for (const auto& entry : g_states)
        if (entry.second.owner == owner && !entry.second.running.empty() && entry.second.enteredAt > lastAt) {
            last = entry.first;
            lastAt = entry.second.enteredAt;
            *session = entry.second.session;
        }
    return last;
}

PyObject* pendingOnOuterStates(unsigned long owner, PyThreadState* except)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& entry : g_states)
        if (entry.first != except && entry.second.owner == owner && !entry.second.running.empty()
            && entry.first->async_exc != nullptr)
            return entry.first->async_exc;
    return nullptr;
}

Switch switchTo(PyThreadState* state)
{
    Switch sw;
    PyThreadState* current = held();
    if (current == state) {
        sw.mode = Switch::Nested;
    } else if (current != nullptr) {
        // The lock is ours already (in another session): only the state
        // changes, and it changes back at the end.
        sw.mode = Switch::Swapped;
        sw.previous = PyThreadState_Swap(state);
    } else {
        sw.mode = Switch::Acquired;
        PyEval_RestoreThread(state);
    }
    sw.previousHeld = markHeld(state);
    return sw;
}

void switchBack(const Switch& sw)
{
    markHeld(sw.previousHeld);
    switch (sw.mode) {
    case Switch::Nested:
        break;
    case Switch::Swapped:
        PyThreadState_Swap(sw.previous);
        break;
    case Switch::Acquired:
        PyEval_SaveThread();
        break;
    }
}

} // namespace threadstates
