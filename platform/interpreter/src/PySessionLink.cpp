#include <Python.h>

#include "PySessionLink.h"

#include "InterpreterLockRelease.h"
#include "PySession.h"
#include "SessionLinks.h"
#include "ThreadStates.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <unordered_map>

struct PySessionLink::Shared
{
    PyInterpreterState* interp = nullptr;
    std::mutex mutex;
    std::condition_variable idle;
    PySession* session = nullptr; // null once the session began to end
    int calls = 0;                // calls in progress through the links
};

namespace {

// A call running through a link that long is taken for one that cannot end
// (it waits for the thread that ends the session): the session ends without
// it rather than stopping the program.
constexpr std::chrono::seconds kCallsBound{10};

std::mutex g_mutex;
// Never destroyed: sessions may end while the process runs its exit handlers.
std::unordered_map<PyInterpreterState*, std::shared_ptr<PySessionLink::Shared>>& g_links =
    *new std::unordered_map<PyInterpreterState*, std::shared_ptr<PySessionLink::Shared>>;

} // namespace

namespace sessionlinks {

std::shared_ptr<PySessionLink::Shared> open(PySession* session, PyInterpreterState* interp)
{
    auto link = std::make_shared<PySessionLink::Shared>();
    link->interp = interp;
    link->session = session;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Two sessions over one interpreter: the first keeps it.
    g_links.emplace(interp, link);
    return link;
}

void close(const std::shared_ptr<PySessionLink::Shared>& link)
{
    if (link == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_links.find(link->interp);
        if (it != g_links.end() && it->second == link)
            g_links.erase(it);
    }
    // A call in progress may be waiting for the lock this thread holds.
    InterpreterLockRelease unlocked;
    std::unique_lock<std::mutex> lock(link->mutex);
    link->session = nullptr;
    if (!link->idle.wait_for(lock, kCallsBound, [&] { return link->calls == 0; })) {
        std::fprintf(stderr, "interpreter: a session ends while %d call(s) of a signal bridge into it still run\n",
                     link->calls);
        std::fflush(stderr);
    }
}

} // namespace sessionlinks

PySessionLink PySessionLink::current()
{
    PyThreadState* held = threadstates::held();
    if (held == nullptr)
        return {};
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_links.find(PyThreadState_GetInterpreter(held));
    return it == g_links.end() ? PySessionLink() : PySessionLink(it->second);
}

bool PySessionLink::isAlive() const
{
    if (m_link == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_link->mutex);
    return m_link->session != nullptr;
}

bool PySessionLink::call(const std::function<void()>& work) const
{
    return withSession([&](PySession* session) {
        PySession::Use use(session);
        work();
    });
}

std::vector<PySessionLink> PySessionLink::all()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<PySessionLink> links;
    links.reserve(g_links.size());
    for (const auto& entry : g_links)
        links.push_back(PySessionLink(entry.second));
    return links;
}

bool PySessionLink::isTo(const PySession* session) const
{
    if (m_link == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_link->mutex);
    return m_link->session == session;
}

bool PySessionLink::interruptThread(unsigned long owner) const
{
    bool interrupted = false;
    withSession([&](PySession* session) { interrupted = session->abortThread(owner); });
    return interrupted;
}

bool PySessionLink::interrupt() const
{
    return withSession([](PySession* session) { session->abort(); });
}

bool PySessionLink::withSession(const std::function<void(PySession*)>& work) const
{
    if (m_link == nullptr)
        return false;
    PySession* session = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        session = m_link->session;
        if (session == nullptr)
            return false;
        ++m_link->calls;
    }
    // Counted out however the call ends.
    struct Out
    {
        Shared& link;
        ~Out()
        {
            std::lock_guard<std::mutex> lock(link.mutex);
            if (--link.calls == 0)
                link.idle.notify_all();
        }
    } out{*m_link};
    work(session);
    return true;
}
