#pragma once
// Writes a file the user owns whole or not at all.
#include <QByteArray>
#include <QString>

class WholeFileSave {
public:
    // Writes `bytes` to a temporary file beside `path`, checks every write
    // and the flush to the disk, then puts it in place of `path`; a file a
    // new one would not replace whole (another hard link, attributes,
    // another owner) is written in place, with a copy of its old text beside
    // it while it is written (FileKeeper::writeInPlace). What an earlier
    // such save, killed half-way, left is put right first (FileKeeper::recover).
    // On any failure the old file stays as it was, the temporary file is
    // removed, and `why` (when given) says the reason.
    static bool save(const QString& path, const QByteArray& bytes, QString* why = nullptr);
    static bool save(const QString& path, const char* data, qint64 size, QString* why = nullptr);

    // Writes `data` from the start of the open file `fd`, which then ends
    // there, and stores it to the disk. False, with errno set, when any of
    // it failed: the file may then hold part of the new text.
    static bool replaceContent(int fd, const char* data, qint64 size);
};
