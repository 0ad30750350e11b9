#include "ICDUiLoopObject.h"

#include <algorithm>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDMessage.h"

namespace {
// Microseconds per cycle while the handler does not know its clock period.
constexpr std::uint32_t kDefaultCyclePeriod = 100;
}  // namespace

ICDUiLoopObject::ICDUiLoopObject(ICDMessage* message, int cycles)
    : _message(message), _cycles(static_cast<std::uint32_t>(cycles))
{
    if (_message == nullptr)
        return;
    // Periodic from now on, so the loop is not offered again for it.
    givePeriod();
    _message->registerUiObject(this);
}

ICDUiLoopObject::~ICDUiLoopObject()
{
    if (_message == nullptr)
        return;
    _message->unregisterUiObject(this);
    // Aperiodic again: a commit marks it requested and it goes out.
    _message->setUsPeriodTime(0);
    _message->sendICDEvent(ICD_EVENT_UPDATEUI);
}

std::uint32_t ICDUiLoopObject::periodFor(std::uint32_t cycles, std::uint32_t clockPeriod)
{
    const std::uint64_t period = std::uint64_t(cycles) * clockPeriod;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(period, kLongestPeriod));
}

std::uint32_t ICDUiLoopObject::cyclePeriodOf(ICDMessage* message)
{
    const std::uint32_t clock = message != nullptr ? handlerClockPeriod(message) : 0;
    return clock != 0 ? clock : kDefaultCyclePeriod;
}

std::uint32_t ICDUiLoopObject::handlerClockPeriod(ICDMessage* message)
{
    const auto* handler = dynamic_cast<const Drevik*>(message->getParentItem());
    if (handler == nullptr)
        return 0;
    const auto clock = static_cast<std::uint32_t>(handler->getBusClockPeriod());
    // 0x7fffffff is what the handler and the bus answer without a clock.
    if (clock == 0x7fffffffu || clock == 0xFFFFFFFFu)
        return 0;
    return clock;
}

void ICDUiLoopObject::givePeriod()
{
    const std::uint32_t clock = handlerClockPeriod();
    // Aperiodic first, so that only the last call computes the message's
    // ticks per period (and writes its line) with both values in place.
    _message->setUsPeriodTime(0);
    if (clock != 0)
        _message->setBusClockPeriodTime(clock);
    _message->setUsPeriodTime(periodFor(_cycles, clock != 0 ? clock : kDefaultCyclePeriod));
}

void ICDUiLoopObject::restartCount()
{
    const std::uint32_t clock = handlerClockPeriod();
    if (clock != 0 && _message->getUsPeriodTime() != periodFor(_cycles, clock))
        givePeriod();
    _tick_count = 0;
    _in_step = true;
}

bool ICDUiLoopObject::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    if (_message == nullptr)
        return false;
    const bool taken = ICDUiObject::consumeICDEvent(event, sequence);
    if (!taken)
        return false;
    if (event == ICD_EVENT_ONBUSSTARTED) {
        // The message restarts its own count after us in this delivery.
        restartCount();
        return taken;
    }
    if (event != ICD_EVENT_ONBUSCLOCK)
        return taken;

    if (!_in_step) {
        // Giving the period again restarts the message's count here, on the
        // thread that counts; the message counts this tick after us.
        givePeriod();
        _tick_count = 0;
        _in_step = true;
    }
    if (++_tick_count != _cycles)
        return taken;
    _message->setRequested(true);
    _message->sendICDEvent(_message->isRequestType() ? ICD_EVENT_UPDATEUI : ICD_EVENT_SENDMESSAGES);
    _tick_count = 0;
    return taken;
}
