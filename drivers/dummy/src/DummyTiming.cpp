// The microsecond waits and time difference of the driver, on the monotonic
// clock.
#include "DummyDriverLibrary.h"

#include <chrono>
#include <thread>

void uswait_simple(long long usec) {
    // The division drops the rest: 3999 sleeps 3 ms, and 999 asks for no sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(usec / 1000));
}

void uswait_qpc(long long usec) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto span = std::chrono::microseconds(usec);
    // Spins instead of sleeping, so the calling thread stays busy until the span is over.
    while (Clock::now() - start < span) {
    }
}

std::uint32_t timediff_usec(timeval t0, timeval t1) {
    // Widened before multiplying, so a 32-bit tv_sec cannot overflow.
    const std::int64_t us0 = std::int64_t(t0.tv_sec) * 1000000 + t0.tv_usec;
    const std::int64_t us1 = std::int64_t(t1.tv_sec) * 1000000 + t1.tv_usec;
    return us1 > us0 ? static_cast<std::uint32_t>(us1 - us0) : 0;
}
