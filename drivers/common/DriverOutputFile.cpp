#include "DriverOutputFile.h"

#include "DriverFileLock.h"
#include "ReservedLogFiles.h"

#include <cerrno>
#include <mutex>
#include <map>
#include <sys/file.h>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files the process's DriverOutputFiles have open.
struct OpenOutput {
    int fd;
    std::string path;
    bool written;  // emptied and written to: a reader can no longer have it
    bool yielded;  // left to an interface that reads it
};
std::mutex g_openMutex;
std::map<std::pair<dev_t, ino_t>, OpenOutput> g_open;

}  // namespace

bool DriverOutputFile::open(const std::string& path) {
    close();
    _path = path;
    _end = 0;
    std::lock_guard<std::mutex> lock(g_openMutex);
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && g_open.count({existing.st_dev, existing.st_ino}) != 0) {
        _error = "another interface writes it already";
        return false;
    }
    // Emptied only once it is ours: a file another run writes, or one that
    // is read (an input, a description, the session, its automations),
    // stays as it is.
    _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (_fd < 0) return failed(errno);
    std::string holder;
    if (!DriverFileLock::take(_fd, DriverFileLock::Exclusive, &holder)) {
        ::close(_fd);
        _fd = -1;
        _error = holder == "this run"
                     ? "this run reads it (an input, a description, the session or its automations)"
                     : holder + " reads or writes it";
        return false;
    }
    // Emptied at the first write: until then an interface built later
    // that reads the file (its input, its description) may still have it.
    struct stat opened;
    if (::fstat(_fd, &opened) != 0) {
        const int error = errno;
        ::close(_fd);
        _fd = -1;
        return failed(error);
    }
    _device = opened.st_dev;
    _inode = opened.st_ino;
    g_open[{_device, _inode}] = OpenOutput{_fd, path, false, false};
    return true;
}

namespace {

// Enough for every log started within one second, and a bound for a folder
// that refuses new names for another reason than a taken name.
constexpr int kMostNumbers = 10000;

// Opens the file at `path` for a new log: made new where nothing holds the
// name, else taken only where it is the file the interface item made for
// this log (ReservedLogFiles: empty, a single link, not a link). A file
// anybody else made there, empty or not, is left as it is. -1 with errno
// set; EEXIST where something else holds the name.
int openForNewLog(const std::string& path) {
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (made >= 0 || errno != EEXIST) return made;
    // Never waits on a FIFO, never follows a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR || errno == EACCES || errno == ETXTBSY ||
            errno == EWOULDBLOCK)
            errno = EEXIST;
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 && info.st_nlink == 1 &&
        ReservedLogFiles::take(fd)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    errno = EEXIST;
    return -1;
}

}  // namespace

std::string DriverOutputFile::numbered(const std::string& path, int n) {
    // The extension is looked for in the file name only, not in its folders.
    const std::size_t slash = path.rfind('/');
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t point = path.rfind('.');
    if (point == std::string::npos || point < fileStart) point = path.size();
    return path.substr(0, point) + "_" + std::to_string(n) + path.substr(point);
}

bool DriverOutputFile::openNew(const std::string& path) {
    close();
    _end = 0;
    std::lock_guard<std::mutex> lock(g_openMutex);
    for (int n = 1; n <= kMostNumbers; ++n) {
        _path = n == 1 ? path : numbered(path, n);
        const int fd = openForNewLog(_path);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return failed(errno);
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || g_open.count({opened.st_dev, opened.st_ino}) != 0) {
            ::close(fd);  // another log of this process has it: a name held
            continue;
        }
        std::string holder;
        if (!DriverFileLock::take(fd, DriverFileLock::Exclusive, &holder)) {
            ::close(fd);  // another run holds it
            continue;
        }
        _fd = fd;
        _device = opened.st_dev;
        _inode = opened.st_ino;
        g_open[{_device, _inode}] = OpenOutput{_fd, _path, false, false};
        return true;
    }
    _path = path;
    _error = "every numbered name up to " + std::to_string(kMostNumbers) + " is taken";
    return false;
}

void DriverOutputFile::close() {
    if (_fd < 0) return;
    bool empty = false;
    {
        // Out of the list before the descriptor goes: a reader never meets
        // a number another file has taken since.
        std::lock_guard<std::mutex> lock(g_openMutex);
        const auto found = g_open.find({_device, _inode});
        if (found != g_open.end()) {
            // Never written to: emptied all the same, as a run that sent
            // nothing leaves it, unless an interface reads it.
            empty = !found->second.written && !found->second.yielded;
            g_open.erase(found);
        }
    }
    if (empty) {
        const int cut = ::ftruncate(_fd, 0);
        static_cast<void>(cut);
    }
    ::close(_fd);
    _fd = -1;
}

bool DriverOutputFile::yieldToReader(int fd, std::string* path) {
    struct stat read;
    if (::fstat(fd, &read) != 0) return false;
    std::lock_guard<std::mutex> lock(g_openMutex);
    const auto found = g_open.find({read.st_dev, read.st_ino});
    if (found == g_open.end() || found->second.written) return false;
    found->second.yielded = true;
    ::flock(found->second.fd, LOCK_UN);
    *path = found->second.path;
    return true;
}

void DriverOutputFile::claim() {
    if (_fd < 0 || _end != 0) return;
    std::lock_guard<std::mutex> lock(g_openMutex);
    auto found = g_open.find({_device, _inode});
    if (found != g_open.end() && !found->second.written && !found->second.yielded
        && ::ftruncate(_fd, 0) == 0)
        found->second.written = true;
}

bool DriverOutputFile::append(const void* data, std::size_t size) {
    if (_fd < 0) return failed(EBADF);
    if (_end == 0) {
        std::unique_lock<std::mutex> lock(g_openMutex);
        auto found = g_open.find({_device, _inode});
        if (found != g_open.end() && found->second.yielded) {
            // An interface reads the file: nothing is written to it, as
            // with an output that could not be opened.
            lock.unlock();
            close();
            return true;
        }
        if (found != g_open.end() && !found->second.written) {
            if (::ftruncate(_fd, 0) != 0) return failed(errno);
            found->second.written = true;
        }
    }
    const char* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(_fd, bytes + written, size - written, _end + off_t(written));
        if (n > 0) {
            written += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            const int error = n < 0 ? errno : ENOSPC;
            // Cut off what went in of this record; the records before it
            // stay as they were. (Should the cut fail as well, the next
            // record is still written over it, from the end of the last
            // whole one.)
            if (written > 0) {
                const int cut = ::ftruncate(_fd, _end);
                static_cast<void>(cut);
            }
            return failed(error);
        }
    }
    _end += off_t(size);
    return true;
}

void DriverOutputFile::discard() {
    if (_fd < 0) return;
    struct stat opened, named;
    // A device or a pipe is never removed, whatever it holds.
    const bool empty = _end == 0 && ::fstat(_fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size == 0;
    const bool stillNamed = ::lstat(_path.c_str(), &named) == 0 && named.st_dev == _device && named.st_ino == _inode;
    if (empty && stillNamed) ::unlink(_path.c_str());
    close();
}

bool DriverOutputFile::failed(int error) {
    _error = std::error_code(error, std::generic_category()).message();
    return false;
}
