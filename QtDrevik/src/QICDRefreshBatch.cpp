/*
 * Binders added from any thread collect in one vector, and a single queued drain runs their
 * refreshes one by one. One lock guards the vector, the next index and the posted flag together. A
 * binder added while a drain runs is taken by that same drain.
 */
#include "QICDRefreshBatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "QICDObjectMessageField.h"

std::mutex QICDRefreshBatch::s_lock;
std::vector<QICDObjectMessageField*> QICDRefreshBatch::s_pending;
std::size_t QICDRefreshBatch::s_next = 0;
bool QICDRefreshBatch::s_drain_posted = false;

bool QICDRefreshBatch::add(QICDObjectMessageField* binder)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || binder->thread() != application->thread())
        return false;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // Lets remove find the binder without a search; slots hold because entries are nulled, not
        // erased.
        binder->_batch_slot = s_pending.size();
        s_pending.push_back(binder);
        if (s_drain_posted)
            return true;
        s_drain_posted = true;
    }
    // Queued even on the application's thread: the caller may be in the
    // middle of a delivery.
    QMetaObject::invokeMethod(application, &QICDRefreshBatch::drain, Qt::QueuedConnection);
    return true;
}

void QICDRefreshBatch::remove(QICDObjectMessageField* binder)
{
    std::lock_guard<std::mutex> lock(s_lock);
    const std::size_t slot = binder->_batch_slot;
    // A slot from an earlier batch may now hold another binder, so the pointer is compared too.
    if (slot >= s_next && slot < s_pending.size() && s_pending[slot] == binder)
        s_pending[slot] = nullptr;
}

QICDObjectMessageField* QICDRefreshBatch::takeNext()
{
    std::lock_guard<std::mutex> lock(s_lock);
    while (s_next < s_pending.size()) {
        if (QICDObjectMessageField* binder = s_pending[s_next++])
            return binder;
    }
    // Reset under the lock that found the list used up, so the next add posts a new drain.
    s_pending.clear();
    s_next = 0;
    s_drain_posted = false;
    return nullptr;
}

void QICDRefreshBatch::drain()
{
    while (QICDObjectMessageField* binder = takeNext())
        binder->runQueuedRefresh();
}
