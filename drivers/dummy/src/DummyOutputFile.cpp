#include "DummyOutputFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

bool DummyOutputFile::open(const std::string& path) {
    close();
    _path = path;
    _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    _end = 0;
    return _fd >= 0 || failed(errno);
}

void DummyOutputFile::close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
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
