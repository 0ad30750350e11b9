#pragma once
// Writes into a folder that fail as on a full disk, for tests of saves.
//
// As root the folder gets a small file system of its own (tmpfs), which
// `fill` then fills to the last byte: writes fail with "No space left on
// device". Where the process may not mount one, files of this process may
// not grow past `kLimit` bytes while the disk is "full" instead, and writes
// fail with "File too large": a test writes more than that, and what it
// captures of the error stream stays below it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

class NoSpaceLeft {
public:
    static constexpr rlim_t kLimit = 4096;

    // `folder` must exist and be empty.
    explicit NoSpaceLeft(const QString& folder) : _folder(folder)
    {
        _mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=256k") == 0;
    }
    ~NoSpaceLeft()
    {
        empty();
        if (_mounted)
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
    }
    NoSpaceLeft(const NoSpaceLeft&) = delete;
    NoSpaceLeft& operator=(const NoSpaceLeft&) = delete;

    bool mounted() const { return _mounted; }
    // The reason a failed write gives.
    QString reason() const { return _mounted ? "No space left on device" : "File too large"; }

    // From now on no file of the folder can grow.
    void fill()
    {
        if (_mounted) {
            QFile filler(QDir(_folder).filePath(".filler"));
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return;
            const QByteArray page(4096, 'f');
            while (filler.write(page) == page.size()) {
            }
            while (filler.write("f", 1) == 1) {  // the last bytes of a part-used page
            }
            return;
        }
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &_limit);
        rlimit small = _limit;
        small.rlim_cur = kLimit;
        _limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // Space again.
    void empty()
    {
        if (_mounted)
            QFile::remove(QDir(_folder).filePath(".filler"));
        if (_limited)
            ::setrlimit(RLIMIT_FSIZE, &_limit);
        _limited = false;
    }
    // The folder's files other than the filler.
    QStringList files() const
    {
        QStringList names = QDir(_folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(".filler");
        return names;
    }

private:
    QString _folder;
    bool _mounted = false;
    bool _limited = false;
    rlimit _limit{};
};
