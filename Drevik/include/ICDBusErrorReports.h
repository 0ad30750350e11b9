#ifndef ICDBUSERRORREPORTS_H
#define ICDBUSERRORREPORTS_H

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "GenericBusEqp.h"

// One bus error as it was raised: its own text, its severity and the
// driver's error counter at that moment (-1 when no counter is known).
struct ICDBusErrorReport {
    std::string text;
    _bus_error_severity severity = BUS_ERROR_NONE;
    std::int32_t busErrors = -1;
};

// The bus errors raised and not delivered yet, each kept under the number
// its event got in the handler's queue (ICDUiEventDispatcher::queueBusError):
// errors raised back to back each reach their consumers with their own text,
// however late the dispatcher delivers them.
//
// Numbers are kept in rising order and taken in rising order; taking one
// forgets every earlier report, whose event was delivered or emptied from
// the queue. Not locked: the owner keeps it under the lock it queues under.
class ICDBusErrorReports {
public:
    void keep(std::uint64_t number, ICDBusErrorReport report) {
        _waiting.emplace_back(number, std::move(report));
    }

    // The report kept as `number`, taken out; false when there is none (an
    // event raised as an event, not as a bus error).
    bool take(std::uint64_t number, ICDBusErrorReport* report) {
        while (!_waiting.empty() && _waiting.front().first < number) _waiting.pop_front();
        if (_waiting.empty() || _waiting.front().first != number) return false;
        *report = std::move(_waiting.front().second);
        _waiting.pop_front();
        return true;
    }

    std::size_t size() const { return _waiting.size(); }

private:
    std::deque<std::pair<std::uint64_t, ICDBusErrorReport>> _waiting;
};

#endif  // ICDBUSERRORREPORTS_H
