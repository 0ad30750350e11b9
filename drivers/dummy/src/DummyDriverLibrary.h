#ifndef DUMMYDRIVERLIBRARY_H
#define DUMMYDRIVERLIBRARY_H

// Everything the Pennark library exports, all under plain C names: the driver
// library entry points and the microsecond timing helpers.

#include <sys/time.h>

#include <cstdint>
#include <string>

#include "genericBusInterface.h"
#include "pennark_export.h"

extern "C" {

// Writes "CreateGenericDriver ..." and "CreateGenericDriver --> <address>"
// to the error stream around the construction of a new DummyDriver.
PENNARK_EXPORT GenericDriver* CreateGenericDriver();

// Ignores null. Stops a started driver, then destroys it. Always 0.
PENNARK_EXPORT int DestroyGenericDriver(GenericDriver* driver);

// "$Revision: 122971 $"
PENNARK_EXPORT std::string GetGenericDriverAPIVersion();

// Sleeps usec / 1000 whole milliseconds.
PENNARK_EXPORT void uswait_simple(long long usec);

// Busy-waits on the monotonic clock until `usec` microseconds have passed.
PENNARK_EXPORT void uswait_qpc(long long usec);

// Microseconds from t0 to t1, or 0 when t1 is not later than t0. Computed in
// 64 bits; the result is cut to 32 bits.
PENNARK_EXPORT std::uint32_t timediff_usec(timeval t0, timeval t1);

}  // extern "C"

#endif  // DUMMYDRIVERLIBRARY_H
