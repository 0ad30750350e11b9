#pragma once

// Waiting in a GoogleTest test for something another thread brings about,
// while the GUI thread's events keep running. (Qt's QTRY_ macros report to
// the Qt test framework, which a GoogleTest test does not run: a time-out
// there would pass unnoticed.)

#include <QDeadlineTimer>
#include <QTest>

// True as soon as `condition()` holds, false when it still does not after
// `timeoutMs`. Events are processed in between. The bound is generous: it
// only ends a test that failed, and a loaded machine may be slow.
template <class Condition>
bool waitFor(Condition condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}
