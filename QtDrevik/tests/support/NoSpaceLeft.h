#pragma once
// Writes into a folder that fail as on a full disk, for tests of saves: the
// Qt face of FullDiskFolder (see there for how the disk is filled).
//
// As root the folder gets a small file system of its own (tmpfs), which
// `fill` then fills to the last byte: writes fail with "No space left on
// device". Where the process may not mount one, files of this process may
// not grow past `kLimit` bytes while the disk is "full" instead, and writes
// fail with "File too large": a test writes more than that, and what it
// captures of the error stream stays below it.
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

// Found beside the including file, whichever include folders a test has.
#include "../../../Drevik/tests/FullDiskFolder.h"

class NoSpaceLeft {
public:
    static constexpr rlim_t kLimit = FullDiskFolder::kLimit;

    explicit NoSpaceLeft(const QString& folder) : _disk(QFile::encodeName(folder).toStdString()) {}

    bool mounted() const { return _disk.mounted(); }
    // The reason a failed write gives.
    QString reason() const { return QString::fromStdString(_disk.reason()); }

    // From now on no file of the folder can grow.
    void fill() { _disk.fill(); }
    // Space again.
    void empty() { _disk.lift(); }
    // The folder's files other than the filler.
    QStringList files() const
    {
        QStringList names;
        for (const std::string& name : _disk.files())
            names << QFile::decodeName(name.c_str());
        return names;
    }

private:
    FullDiskFolder _disk;
};
