#include "SessionFileKeeper.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace SessionFileKeeper {

namespace {

// How long the opening of a session waits for another run's save.
constexpr int kLockWaitMs = 2000;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a symbolic link names, the file itself otherwise.
QString resolved(const QString& file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    return target.isEmpty() ? file : target;
}

QString partialOf(const QString& file)
{
    return backupOf(file) + ".partial";
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// `bytes` from the start of the open file, which then ends there, stored.
bool replaceContent(int fd, const QByteArray& bytes)
{
    return writeAll(fd, bytes) && ::ftruncate(fd, bytes.size()) == 0 && ::fsync(fd) == 0;
}

// A renamed or removed name is stored once its folder is.
void syncFolder(const QString& file)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool readWhole(const QString& file, QByteArray* bytes)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    *bytes = in.readAll();
    return in.error() == QFileDevice::NoError;
}

// A new file holding `bytes`, stored; false with errno set when it could not
// be written whole (what was made of it is removed).
bool storeNewFile(const QString& file, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool stored = replaceContent(fd, bytes);
    const int error = errno;
    ::close(fd);
    if (!stored) {
        ::unlink(name.constData());
        errno = error;
    }
    return stored;
}

bool hasExtendedAttributes(const QByteArray& path)
{
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    return size > 0 || (size < 0 && errno != ENOTSUP);
}

}  // namespace

QString backupOf(const QString& file)
{
    const QFileInfo info(resolved(file));
    return info.absolutePath() + "/." + info.fileName() + ".quorvel-backup";
}

bool renameKeeps(const QString& file, int newFile)
{
    // A rename would put a file in place of the link.
    if (QFileInfo(file).isSymLink())
        return false;
    const QByteArray path = QFile::encodeName(file);
    struct stat old;
    if (::stat(path.constData(), &old) != 0)
        return errno == ENOENT;
    if (!S_ISREG(old.st_mode) || old.st_nlink != 1 || hasExtendedAttributes(path))
        return false;
    struct stat fresh;
    if (newFile < 0 || ::fstat(newFile, &fresh) != 0)
        return false;
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) && ::fchown(newFile, old.st_uid, old.st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-user and set-group
    // bits.
    return ::fchmod(newFile, old.st_mode & 07777) == 0;
}

bool writeInPlace(const QString& file, const QByteArray& old, const QByteArray& text, QString* why)
{
    const QString target = resolved(file);
    const QString backup = backupOf(target);
    const QString partial = partialOf(target);
    // The old text beside the file, under the name the next opening looks
    // for only once it is stored whole.
    if (!storeNewFile(partial, old) || ::rename(QFile::encodeName(partial).constData(),
                                                QFile::encodeName(backup).constData()) != 0) {
        *why = "no copy of its text could be kept beside it: " + systemReason(errno);
        ::unlink(QFile::encodeName(partial).constData());
        return false;
    }
    syncFolder(backup);
    const auto dropBackup = [&backup] {
        ::unlink(QFile::encodeName(backup).constData());
        syncFolder(backup);
    };
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = systemReason(errno);
        dropBackup();
        return false;
    }
    // The room for the longer text first: the file is not touched when the
    // disk has none.
    if (text.size() > old.size() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, text.size()) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        *why = systemReason(errno);
        ::close(fd);
        dropBackup();
        return false;
    }
    if (replaceContent(fd, text)) {
        ::close(fd);
        dropBackup();
        return true;
    }
    *why = systemReason(errno);
    // The old text fits in the blocks it had.
    const bool putBack = replaceContent(fd, old);
    ::close(fd);
    if (putBack)
        dropBackup();
    else
        *why += "; its text before the save is kept in " + backup;
    return false;
}

void recover(const QString& file)
{
    const QString target = resolved(file);
    const QString backup = backupOf(target);
    const QString partial = partialOf(target);
    if (!QFileInfo::exists(backup) && !QFileInfo::exists(partial))
        return;
    // The lock QSettings takes around a save: a run saving now is left alone.
    QLockFile lock(file + ".lock");
    if (!lock.tryLock(kLockWaitMs))
        return;
    // A copy cut short: the file was not touched yet.
    ::unlink(QFile::encodeName(partial).constData());
    QByteArray before;
    QByteArray now;
    if (!QFileInfo(backup).isFile() || !readWhole(backup, &before))
        return;
    bool restored = readWhole(target, &now) && now == before;
    if (!restored) {
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC);
        restored = fd >= 0 && replaceContent(fd, before);
        if (fd >= 0)
            ::close(fd);
    }
    if (!restored) {
        std::fprintf(stderr,
                     "ERROR:: session file %s: a save that did not end left its text before that save in %s, "
                     "which could not be put back: %s\n",
                     target.toLocal8Bit().constData(), backup.toLocal8Bit().constData(),
                     systemReason(errno).toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    ::unlink(QFile::encodeName(backup).constData());
    syncFolder(backup);
    if (now != before) {
        std::fprintf(stderr,
                     "WARNING:: session file %s: a save that did not end may have left it cut; it has its text "
                     "before that save again\n",
                     target.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

}  // namespace SessionFileKeeper
