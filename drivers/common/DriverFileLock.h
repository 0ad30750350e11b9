#ifndef DRIVERFILELOCK_H
#define DRIVERFILELOCK_H

// Advisory locks that keep runs and interfaces off each other's files. A
// file the driver reads (its input, its description) is held under a shared
// lock while the driver uses it; a file it writes (its output, its bus log)
// under an exclusive one, taken before the file is emptied. The locks belong
// to the open file, not to its name, so every name of a file (links, other
// spellings) meets them, in this process and in any other.

#include <string>

namespace DriverFileLock {

enum Mode { Shared, Exclusive };

// Takes the lock on the open file `fd` without waiting. False, with who
// holds the file in `holder` ("process 1234", or "this run"), when another
// open of the file holds a lock that excludes it. A file system without
// advisory locks answers true.
bool take(int fd, Mode mode, std::string* holder);

}  // namespace DriverFileLock

#endif  // DRIVERFILELOCK_H
