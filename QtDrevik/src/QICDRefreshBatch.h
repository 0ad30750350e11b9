#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class QICDObjectMessageField;

// Carries the widget work of refresh ticks from the dispatcher thread to the
// GUI thread in batches. A tick that changes many fields would otherwise post
// one event per field binder; here the binders join one list and a single
// queued call on the application's thread works through it.
//
// Only binders that live on the application's thread take part (add answers
// false for the others, which queue their work on their own). A binder being
// destroyed leaves the list (remove), so the batch never reaches it after its
// destructor has run. The binder is called without the list's lock held: its
// widget work may destroy other binders or add to the list.
class QICDRefreshBatch {
public:
    // Any thread. False when the binder does not live on the application's
    // thread (or there is no application): nothing was queued.
    static bool add(QICDObjectMessageField* binder);
    // The binder's thread, from its destructor.
    static void remove(QICDObjectMessageField* binder);

private:
    static void drain();
    static QICDObjectMessageField* takeNext();

    static std::mutex s_lock;
    static std::vector<QICDObjectMessageField*> s_pending;  // null: removed
    static std::size_t s_next;                              // first not yet taken
    static bool s_drain_posted;
};
