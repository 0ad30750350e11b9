#pragma once
// What an interface's periodic messages ask of its driver in each tick of
// the bus clock, against what the driver can send in one.
//
// The replay driver holds every send for 2 ms, so in its 20 ms tick it sends
// about ten frames, with nothing left for its own work: a periodic load of
// ten frames a tick or more goes out late, its messages further apart than
// their periods. Binding says so on one line. Other
// drivers do not say what a send costs them; nothing is said for them.

#include <QString>

#include <cstdint>

class Drevik;

namespace PeriodicLoad {

// Frames the handler's periodic messages take per tick of `clock` us: each
// goes out every period / clock ticks (at least every tick).
double framesPerTick(Drevik* handler, std::uint32_t clock);

// Frames the driver library at `driverPath` sends in one tick of `clock` us;
// 0 when it does not say.
double driverFramesPerTick(const QString& driverPath, std::uint32_t clock);

// The line binding prints for the interface `name` when its load reaches
// its driver's, else empty.
QString overloadLine(const QString& name, Drevik* handler, const QString& driverPath, std::uint32_t clock);

}  // namespace PeriodicLoad
