#include "PeriodicLoad.h"

#include "Drevik.h"
#include "ICDMessage.h"

#include <QFileInfo>

namespace PeriodicLoad {

namespace {

// The replay driver's library and what one of its sends holds its caller.
const char* const kReplayDriverLibrary = "libPennark.so";
constexpr std::uint32_t kReplaySendUs = 2000;

}  // namespace

double framesPerTick(Drevik* handler, std::uint32_t clock)
{
    if (handler == nullptr || clock == 0)
        return 0;
    double frames = 0;
    for (std::size_t i = 0; i < handler->size(); ++i) {
        ICDMessage* message = handler->getMessage(static_cast<unsigned int>(i));
        if (message == nullptr || !message->isPeriodic())
            continue;
        const unsigned long ticks = message->getUsPeriodTime() / clock;
        frames += 1.0 / static_cast<double>(ticks == 0 ? 1 : ticks);
    }
    return frames;
}

double driverFramesPerTick(const QString& driverPath, std::uint32_t clock)
{
    if (QFileInfo(driverPath).fileName() != kReplayDriverLibrary)
        return 0;
    return static_cast<double>(clock) / kReplaySendUs;
}

QString overloadLine(const QString& name, Drevik* handler, const QString& driverPath, std::uint32_t clock)
{
    const double capacity = driverFramesPerTick(driverPath, clock);
    const double load = framesPerTick(handler, clock);
    // A tick whose sends take all of it has no time left for the driver's
    // own work: its frames already go out late.
    if (capacity <= 0 || load < capacity - 1e-9)
        return QString();
    return QString("WARNING:: interface %1: its periodic messages take %2 frames a tick of %3 us, at least what "
                   "its driver sends in one (about %4 of %5 us each): they go out late, further apart than their "
                   "periods")
        .arg(name)
        .arg(load, 0, 'f', 1)
        .arg(clock)
        .arg(static_cast<int>(capacity))
        .arg(kReplaySendUs);
}

}  // namespace PeriodicLoad
