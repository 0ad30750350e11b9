#pragma once
// A folder where writes run out of room, to see what a save does when the
// disk is full: the Qt face of FullDiskFolder (see there for how the room is
// made). `leaveRoom` leaves at most that many bytes for new data: a small
// tmpfs filled up to that where the process may mount, else a limit on the
// size of every file. `lift` gives the room back; the destructor lifts and
// unmounts.

#include <QFile>
#include <QString>
#include <QStringList>

// Found beside the including file, whichever include folders a test has.
#include "../../../Drevik/tests/FullDiskFolder.h"

class SmallDisk {
public:
    // `folder` is made if missing; `size` is the tmpfs's size in bytes.
    explicit SmallDisk(const QString& folder, qint64 size = 256 * 1024)
        : _disk(QFile::encodeName(folder).toStdString(), static_cast<std::uint64_t>(size))
    {
    }

    // How the room is made: "tmpfs" or "file size limit (mount: <why>)".
    QString how() const { return QString::fromStdString(_disk.how()); }
    bool mounted() const { return _disk.mounted(); }
    bool leaveRoom(qint64 room) { return _disk.leaveRoom(static_cast<std::uint64_t>(room)); }
    void lift() { _disk.lift(); }

    // The files of the folder besides the filler.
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
