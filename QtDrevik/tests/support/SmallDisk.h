#pragma once
// A folder where writes run out of room, to see what a save does when the
// disk is full.
//
// Where the process may mount (root, here and in CI) the folder is a small
// tmpfs of its own, and `leaveRoom` fills it until only that much is free.
// Elsewhere `leaveRoom` limits the size of every file the process writes
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past the limit fails
// with EFBIG instead of ending the process). Either way a file that needs
// more than the room cannot be written whole. `lift` gives the room back;
// the destructor lifts and unmounts.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

class SmallDisk {
public:
    // `folder` is made if missing; `size` is the tmpfs's size in bytes.
    explicit SmallDisk(const QString& folder, qint64 size = 256 * 1024) : _folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(size);
        _mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
        if (!_mounted)
            _mountError = std::strerror(errno);
    }
    ~SmallDisk()
    {
        lift();
        if (_mounted)
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // How the room is made: "tmpfs" or "file size limit (mount: <why>)".
    QString how() const { return _mounted ? "tmpfs" : "file size limit (mount: " + _mountError + ")"; }
    bool mounted() const { return _mounted; }

    // Leaves at most `room` bytes for new data: the tmpfs is filled up to
    // that, or every file is limited to that size. Files written before
    // stay as they are.
    bool leaveRoom(qint64 room)
    {
        if (!_mounted) {
            ::getrlimit(RLIMIT_FSIZE, &_saved);
            _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = _saved;
            limit.rlim_cur = static_cast<rlim_t>(room);
            _limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
            return _limited;
        }
        QFile filler(_folder + "/.filler");
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (free() > room && filler.write(block.constData(), std::min<qint64>(block.size(), free() - room)) > 0) {
        }
        return free() <= room;
    }

    void lift()
    {
        if (_limited) {
            ::setrlimit(RLIMIT_FSIZE, &_saved);
            std::signal(SIGXFSZ, _previousHandler);
            _limited = false;
        }
        if (_mounted)
            QFile::remove(_folder + "/.filler");
    }

    // The files of the folder besides the filler.
    QStringList files() const
    {
        QStringList names = QDir(_folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        names.removeAll(".filler");
        return names;
    }

private:
    qint64 free() const
    {
        struct statvfs stats {};
        if (::statvfs(QFile::encodeName(_folder).constData(), &stats) != 0)
            return 0;
        return static_cast<qint64>(stats.f_bavail) * static_cast<qint64>(stats.f_frsize);
    }

    QString _folder;
    bool _mounted = false;
    QString _mountError;
    bool _limited = false;
    struct rlimit _saved {};
    void (*_previousHandler)(int) = SIG_DFL;
};
