#include "WholeFileSave.h"

#include "FileKeeper.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Whether a new file renamed over the regular file `info` describes would
// lose what the file is to its users: its other hard links, its extended
// attributes (ACLs included), or an owner or group a new file of this run
// would not have.
bool renameLoses(const QByteArray& path, const struct stat& info)
{
    if (info.st_nlink > 1 || info.st_uid != ::geteuid() || info.st_gid != ::getegid())
        return true;
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    return size > 0 || (size < 0 && errno != ENOTSUP);
}

// Writes `data` into the file itself, as an editor saving in place does,
// so that every name, the owner, the group, the mode and the attributes
// stay: as the session file is written in place, with a copy of the old
// text beside it while it is written (FileKeeper::writeInPlace).
bool saveInPlace(const QString& path, const char* data, qint64 size, QString* reason)
{
    QFile oldText(path);
    if (!oldText.open(QIODevice::ReadOnly)) {
        *reason = oldText.errorString();
        return false;
    }
    const QByteArray old = oldText.readAll();
    if (oldText.error() != QFileDevice::NoError) {
        *reason = oldText.errorString();
        return false;
    }
    oldText.close();
    return FileKeeper::writeInPlace(path, old, QByteArray::fromRawData(data, static_cast<int>(size)), reason);
}

}  // namespace

bool WholeFileSave::save(const QString& path, const QByteArray& bytes, QString* why)
{
    return save(path, bytes.constData(), bytes.size(), why);
}

bool WholeFileSave::save(const QString& path, const char* data, qint64 size, QString* why)
{
    QString reason;
    // A file a new one renamed over it would not replace whole (another
    // hard link, attributes, another owner) is written in place.
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    // What an earlier save of it, killed half-way, left is put right first.
    if (::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode))
        FileKeeper::recover(path, "file");
    if (::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && renameLoses(name, info)) {
        const bool written = saveInPlace(path, data, size, &reason);
        if (!written && why)
            *why = reason;
        return written;
    }
    QSaveFile file(path);
    // Unbuffered: every write reaches the system at once, so a failure shows
    // here and not in a last flush inside commit(), which would not report it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    // A write the system takes only in part is tried again with the rest:
    // the next attempt fails with the reason (no space left, file too large).
    qint64 left = size;
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    bool complete = left == 0 && file.error() == QFileDevice::NoError;
    if (!complete) {
        reason = file.errorString();
    } else if (::fsync(file.handle()) != 0) {
        // Some file systems report a lack of space only when the data is
        // stored (delayed allocation, network file systems).
        reason = QString::fromLocal8Bit(std::strerror(errno));
        complete = false;
    }
    if (complete && !file.commit()) {
        reason = file.errorString();
        complete = false;
    } else if (!complete) {
        file.cancelWriting();  // commit() now removes the temporary file
        file.commit();
    }
    if (!complete && why)
        *why = reason.isEmpty() ? QStringLiteral("the file could not be written") : reason;
    return complete;
}

bool WholeFileSave::replaceContent(int fd, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, static_cast<size_t>(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return ::ftruncate(fd, size) == 0 && ::fsync(fd) == 0;
}
