#ifndef ICDUILOOPOBJECT_H
#define ICDUILOOPOBJECT_H

#include <cstdint>

#include "ICDUiObject.h"

class ICDMessage;

// Sends an aperiodic message again and again: every `cycles` bus clock ticks
// it marks the message requested and raises a transmit cycle (a refresh for
// a request-type message).
//
// While it runs the message is periodic with a period of `cycles` clock
// periods of its handler (cycles x 100 us while the clock period is not
// known yet), so the message's own periodic logic asks for it at the same
// ticks as the engine: the engine keeps its count in step with the
// message's, which restarts at every bus start, and a transmit cycle sends
// the message once. When the engine goes the message is aperiodic again, so
// the user's commits reach the bus as before the loop.
//
// Threads. Made and destroyed on the GUI thread; consumeICDEvent runs on the
// dispatcher thread of the message's handler. Members are set before the
// engine registers; after that only the dispatcher thread changes them.
class ICDUiLoopObject : public ICDUiObject {
public:
    ICDUiLoopObject(ICDMessage* message, int cycles);
    ~ICDUiLoopObject() override;

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    // The period in microseconds for `cycles` ticks of `clockPeriod`
    // microseconds, computed in 64 bits and kept below 0xFFFFFFFF (which
    // would make the message aperiodic).
    static std::uint32_t periodFor(std::uint32_t cycles, std::uint32_t clockPeriod);
    // The clock period in microseconds an engine on `message` counts with:
    // its handler's, or 100 while that is not known.
    static std::uint32_t cyclePeriodOf(ICDMessage* message);
    // The longest period a message holds, in microseconds.
    static constexpr std::uint32_t kLongestPeriod = 0xFFFFFFFEu;  // 0xFFFFFFFF means aperiodic

    ICDMessage* message() const { return _message; }

private:
    // The clock period of the message's handler; 0 while it is not known.
    static std::uint32_t handlerClockPeriod(ICDMessage* message);
    std::uint32_t handlerClockPeriod() const { return handlerClockPeriod(_message); }
    // Gives the message the period of `cycles` clock ticks, which also
    // restarts the message's own tick count.
    void givePeriod();
    // On a bus start: the message restarts its count, and so does the
    // engine; a clock period changed since is taken over.
    void restartCount();

    ICDMessage* const _message;
    const std::uint32_t _cycles;
    std::uint32_t _tick_count = 0;
    // Whether the two counts started together on the dispatcher thread; the
    // period given on the GUI thread at construction may land between ticks.
    bool _in_step = false;
};

#endif  // ICDUILOOPOBJECT_H
