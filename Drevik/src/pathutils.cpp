#include "pathutils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ICDUtils {

bool dirExists(std::string path) {
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string dirName(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool mkdir(std::string path) {
    std::error_code ec;
    const bool created = std::filesystem::create_directory(path, ec);
    return !created;
}

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) return std::string();
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a folder";
    return "no regular file";
}

}  // namespace

std::string notARegularFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? kindOf(info.st_mode) : std::string();
}

int openRegularForReading(const std::string& path, std::string* reason) {
    // Not blocking: opening a FIFO for reading waits for a writer, which
    // may never come. The kind is checked on what was opened, so a name
    // changed between a look and the opening cannot slip through.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A socket does not open at all: its kind says why.
        const int error = errno;
        const std::string kind = notARegularFile(path);
        *reason = kind.empty() ? std::generic_category().message(error) : "it is " + kind;
        return -1;
    }
    struct stat info;
    std::string kind;
    if (::fstat(fd, &info) != 0)
        kind = "it cannot be looked at: " + std::generic_category().message(errno);
    else if (!kindOf(info.st_mode).empty())
        kind = "it is " + kindOf(info.st_mode);
    if (kind.empty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        kind = std::generic_category().message(errno);
    if (!kind.empty()) {
        ::close(fd);
        *reason = kind;
        return -1;
    }
    return fd;
}

}  // namespace ICDUtils
