#ifndef FULLDISKFOLDER_H
#define FULLDISKFOLDER_H

// A folder where writes run out of room, to see what a writer does when the
// disk is full. Free of Qt, so that tests of the core and of the drivers use
// it too (QtDrevik/tests/support has Qt-flavoured faces of it).
//
// Where the process may mount (root, here and in CI) the folder is a small
// tmpfs of its own: `leaveRoom` fills it until only that much is free,
// `fill` to the last byte. A tmpfs hands out whole pages (4096 bytes), so a
// file that holds a part-used page may still grow within it: fill the disk
// before the files are written, or write more than a page past it.
//
// Elsewhere `leaveRoom` limits the size of every file the process writes to
// `room` bytes (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past the
// limit fails with EFBIG instead of ending the process), `fill` to kLimit
// bytes: a test writes more than that, and what it captures of a standard
// stream into a file stays below it.
//
// Either way a file that needs more than the room cannot be written whole.
// `lift` gives the room back; the destructor lifts and unmounts.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

class FullDiskFolder {
public:
    static constexpr std::uint64_t kLimit = 4096;

    // `folder` is made if missing; `size` is the tmpfs's size in bytes.
    explicit FullDiskFolder(const std::string& folder, std::uint64_t size = 256 * 1024) : _folder(folder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string options = "size=" + std::to_string(size);
        _mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!_mounted) _mount_error = std::strerror(errno);
    }
    ~FullDiskFolder() {
        lift();
        if (_mounted) ::umount2(_folder.c_str(), MNT_DETACH);
    }
    FullDiskFolder(const FullDiskFolder&) = delete;
    FullDiskFolder& operator=(const FullDiskFolder&) = delete;

    bool mounted() const { return _mounted; }
    // How the room is made: "tmpfs" or "file size limit (mount: <why>)".
    std::string how() const { return _mounted ? "tmpfs" : "file size limit (mount: " + _mount_error + ")"; }
    // What a write that does not fit gives as its reason.
    std::string reason() const { return _mounted ? "No space left on device" : "File too large"; }

    // Leaves at most `room` bytes for new data. Files written before stay
    // as they are.
    bool leaveRoom(std::uint64_t room) {
        if (!_mounted) return limitFileSize(room);
        const int filler = openFiller();
        if (filler < 0) return false;
        static const std::vector<char> block(4096, 'f');
        while (freeBytes() > room) {
            const std::uint64_t chunk = std::min<std::uint64_t>(block.size(), freeBytes() - room);
            if (::write(filler, block.data(), chunk) <= 0) break;
        }
        ::close(filler);
        return freeBytes() <= room;
    }

    // From now on no new page of the tmpfs can be had (no file can grow
    // past kLimit bytes where there is no tmpfs).
    void fill() {
        if (!_mounted) {
            limitFileSize(kLimit);
            return;
        }
        const int filler = openFiller();
        if (filler < 0) return;
        static const std::vector<char> page(4096, 'f');
        while (::write(filler, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
        }
        while (::write(filler, "f", 1) == 1) {  // the last bytes of a part-used page
        }
        ::close(filler);
    }

    // Room again.
    void lift() {
        if (_limited) {
            ::setrlimit(RLIMIT_FSIZE, &_saved_limit);
            std::signal(SIGXFSZ, _previous_handler);
            _limited = false;
        }
        if (_mounted) ::unlink(fillerPath().c_str());
    }

    // The names of the folder's files besides the filler, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(_folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name != kFiller && !entry.is_directory()) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static constexpr const char* kFiller = ".filler";

    std::string fillerPath() const { return _folder + "/" + kFiller; }
    int openFiller() const { return ::open(fillerPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); }

    std::uint64_t freeBytes() const {
        struct statvfs stats {};
        if (::statvfs(_folder.c_str(), &stats) != 0) return 0;
        return static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
    }

    bool limitFileSize(std::uint64_t size) {
        if (!_limited) {
            ::getrlimit(RLIMIT_FSIZE, &_saved_limit);
            _previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        }
        rlimit limit = _saved_limit;
        limit.rlim_cur = static_cast<rlim_t>(size);
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            _limited = true;
        } else if (!_limited) {
            std::signal(SIGXFSZ, _previous_handler);
            return false;
        }
        return true;
    }

    std::string _folder;
    bool _mounted = false;
    std::string _mount_error;
    bool _limited = false;
    rlimit _saved_limit{};
    void (*_previous_handler)(int) = SIG_DFL;
};

#endif  // FULLDISKFOLDER_H
