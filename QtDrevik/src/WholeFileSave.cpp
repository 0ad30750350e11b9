#include "WholeFileSave.h"

#include "FileKeeper.h"

#include "pathutils.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Whether a new file renamed over the regular file `path` would lose what
// the file is to its users: its other hard links, its extended attributes
// (ACLs included), or an owner or group a new file of this run would not
// have. Such a file is written in place.
bool renameLoses(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_nlink > 1 || info.st_uid != ::geteuid() || info.st_gid != ::getegid())
        return true;
    const ssize_t size = ::listxattr(name.constData(), nullptr, 0);
    return size > 0 || (size < 0 && errno != ENOTSUP);
}

// Replaces the text of `path`, `old` now (`existed` false: no file), by
// `bytes`; with `checked`, only over that text, looked at again as the file
// is replaced.
bool replace(const QString& path, const QByteArray& old, bool existed, const QByteArray& bytes, bool checked,
             QString* why)
{
    if (existed && renameLoses(path))
        return bytes == old || FileKeeper::writeInPlace(path, old, bytes, why, checked);
    if (checked)
        return FileKeeper::saveOver(path, existed ? &old : nullptr, bytes, why);
    return FileKeeper::save(path, old, bytes, why);
}

}  // namespace

bool WholeFileSave::save(const QString& path, const QByteArray& bytes, QString* why)
{
    return save(path, bytes.constData(), bytes.size(), why);
}

bool WholeFileSave::save(const QString& path, const char* data, qint64 size, QString* why)
{
    return saveIf(path, data, size, nullptr, why);
}

bool WholeFileSave::saveIf(const QString& path, const char* data, qint64 size, const Unchanged& unchanged,
                           QString* why)
{
    QString reason;
    const bool saved = saveUnderLock(path, QByteArray::fromRawData(data, static_cast<int>(size)), unchanged, &reason);
    if (!saved && why)
        *why = reason.isEmpty() ? QStringLiteral("the file could not be written") : reason;
    return saved;
}

QString WholeFileSave::notWritable(const QString& path)
{
    const std::string kind = ICDUtils::notARegularFile(QFile::encodeName(path).toStdString());
    return kind.empty() ? QString() : "it is " + QString::fromStdString(kind);
}

bool WholeFileSave::saveUnderLock(const QString& path, const QByteArray& bytes, const Unchanged& unchanged,
                                  QString* why)
{
    // A FIFO, a socket, a device or a folder is never replaced by a file.
    *why = notWritable(path);
    if (!why->isEmpty())
        return false;
    // Under the lock on the file itself, which every run's save of it takes
    // through any of its names. What a save of it killed half-way left,
    // through this name or another, is put right first; the file records
    // the save before it makes its first copy, where it is written in place.
    const bool there = QFileInfo::exists(path);
    std::unique_ptr<FileKeeper::FileLocks> locks;
    if (there) {
        QString busy;
        locks = FileKeeper::lockRealFile(path, &busy);
        if (!locks) {
            *why = "another run is saving it";
            return false;
        }
        if (FileKeeper::tookBackLateEdit(path, why))
            return false;
        FileKeeper::recoverOtherNamesHeld(path, "file");
        FileKeeper::removeLeftovers(path);
        FileKeeper::recoverHeld(path, "file");
    }
    const bool marked = there && FileKeeper::markSave(path);
    // Read as it is now, never waited on: a name that came to lead to a
    // FIFO meanwhile is refused.
    std::string refused;
    const int fd = ICDUtils::openRegularForReading(QFile::encodeName(path).toStdString(), &refused);
    QFile file;
    const bool existed = fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    QByteArray old;
    if (existed)
        old = file.readAll();
    else if (fd >= 0)
        ::close(fd);
    bool saved = false;
    if (existed && file.error() != QFileDevice::NoError) {
        *why = file.errorString();
    } else if (!existed && QFileInfo::exists(path)) {
        *why = fd >= 0 ? file.errorString() : QString::fromStdString(refused);
    } else if (unchanged && !unchanged(existed ? &old : nullptr)) {
        *why = FileKeeper::kChangedSince;
    } else {
        saved = replace(path, old, existed, bytes, static_cast<bool>(unchanged), why);
    }
    file.close();
    if (marked)
        FileKeeper::unmarkSave(path);
    return saved;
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
