#ifndef KXCOMMITONTHEFLY_H
#define KXCOMMITONTHEFLY_H

class Drevik;

// Commit On the Fly for one interface: the reactions of its interface item,
// on the handler's dispatcher thread, that commit and send every value set
// while the switch is on.
//
// A field change delivered while the bus runs queues one round (commit,
// transmit cycle, changes committed) unless one is queued already and its
// commit not yet delivered: that commit takes the value too, since a value
// is set before its change is delivered. While the bus is stopped nothing is
// queued: the round would find nothing to send to, and the value stays
// pending. A bus start or stop empties the queue, the rounds and the field
// changes queued with it; when it is delivered and the bus runs (a start, or
// a stop another thread's start overtook), one round takes whatever is still
// pending or committed and not sent. So once the bus runs and the dispatcher
// is idle, nothing set stays pending or unsent.
//
// Dispatcher thread only; no lock.
class KxCommitOnTheFly {
public:
    // The owner took `event`; `enabled` is the interface's switch, and
    // `busStarted` whether its bus runs now.
    void onEvent(Drevik* handler, unsigned int event, bool enabled, bool busStarted);

private:
    void queueRound(Drevik* handler);

    // A round is queued and its commit not yet delivered.
    bool _round_queued = false;
};

#endif  // KXCOMMITONTHEFLY_H
