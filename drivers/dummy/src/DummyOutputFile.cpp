#include "DummyOutputFile.h"

#include "DummyFileLock.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files the process's DummyOutputFiles have open.
std::mutex g_openMutex;
std::set<std::pair<dev_t, ino_t>> g_open;

}  // namespace

bool DummyOutputFile::open(const std::string& path) {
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
    // is read (an input, a description, the session), stays as it is.
    _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (_fd < 0) return failed(errno);
    std::string holder;
    if (!DummyFileLock::take(_fd, DummyFileLock::Exclusive, &holder)) {
        ::close(_fd);
        _fd = -1;
        _error = holder == "this run" ? "this run reads it (an input, a description or the session)"
                                      : holder + " reads or writes it";
        return false;
    }
    if (::ftruncate(_fd, 0) != 0) {
        const int error = errno;
        ::close(_fd);
        _fd = -1;
        return failed(error);
    }
    struct stat opened;
    if (::fstat(_fd, &opened) == 0) {
        _device = opened.st_dev;
        _inode = opened.st_ino;
        g_open.insert({_device, _inode});
    }
    return true;
}

void DummyOutputFile::close() {
    if (_fd < 0) return;
    ::close(_fd);
    _fd = -1;
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_open.erase({_device, _inode});
}

bool DummyOutputFile::append(const void* data, std::size_t size) {
    if (_fd < 0) return failed(EBADF);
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

bool DummyOutputFile::failed(int error) {
    _error = std::error_code(error, std::generic_category()).message();
    return false;
}
