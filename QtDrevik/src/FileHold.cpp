/*
 * Holds two kinds of lock on a user's file, each lasting as long as an open descriptor. Readers
 * share a flock, kept in a process-wide map until the same name is held again. Saves exclude each
 * other through one far byte, and the caller ends that lock by closing the descriptor it got.
 */
#include "FileHold.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileHold {

namespace {

// The byte the save lock covers: far past any file's end, so that no other
// lock on the file's contents meets it.
constexpr off_t kLockedByte = off_t(1) << 62;

bool lockByte(int fd)
{
    // Zeroed because F_OFD_SETLK demands an l_pid of 0. The lock belongs to this open, so a second
    // open in the same process conflicts too.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kLockedByte;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat locked;
    struct stat named;
    return ::fstat(fd, &locked) == 0 && ::stat(path.constData(), &named) == 0 && locked.st_dev == named.st_dev
           && locked.st_ino == named.st_ino;
}

}  // namespace

void holdForReading(const QString& file)
{
    static QMutex heldLock;
    static std::map<QString, int> held;  // under heldLock
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        while (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EINTR) {
        }
    }
    QMutexLocker hold(&heldLock);
    const auto before = held.find(file);
    if (before != held.end()) {
        ::close(before->second);
        held.erase(before);
    }
    // After a failed open the earlier hold is gone and nothing replaces it.
    if (fd >= 0)
        held[file] = fd;
}

int lockForSave(const QString& name, int waitMs, bool* busy)
{
    *busy = false;
    const QByteArray path = QFile::encodeName(name);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A write lock needs a descriptor open for writing.
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return -1;
        if (lockByte(fd)) {
            // A save by rename may have put another file there meanwhile.
            if (sameFile(fd, path))
                return fd;
            ::close(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN && error != EACCES && error != EINTR)
            return -1;
        // Tested after a failed try, so a `waitMs` of 0 still tries once; 2000 allows about 100
        // tries.
        if (waited.elapsed() >= waitMs) {
            *busy = true;
            return -1;
        }
        ::usleep(20 * 1000);
    }
}

}  // namespace FileHold
