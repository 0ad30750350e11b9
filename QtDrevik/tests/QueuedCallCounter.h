#pragma once

// Counts the queued calls (slots and functors posted from other threads, or
// queued on purpose) that reach the objects it filters.

#include <QEvent>
#include <QObject>

class QueuedCallCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};
