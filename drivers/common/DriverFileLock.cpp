#include "DriverFileLock.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Who holds a lock on the file `fd` is open on, as the system lists the
// locks: the first process other than this one, else this run.
std::string holderOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return "another run";
    char key[64];
    std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    bool ours = false;
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, type, advisory, access, pid, file;
        fields >> number >> type;
        if (type != "FLOCK") continue;  // other kinds, and waiters ("->")
        fields >> advisory >> access >> pid >> file;
        if (file != key) continue;
        if (pid == std::to_string(::getpid())) {
            ours = true;
            continue;
        }
        return "process " + pid;
    }
    return ours ? "this run" : "another run";
}

}  // namespace

namespace DriverFileLock {

bool take(int fd, Mode mode, std::string* holder) {
    const int operation = (mode == Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno != EWOULDBLOCK) return true;
    if (holder) *holder = holderOf(fd);
    return false;
}

}  // namespace DriverFileLock
