#pragma once
// Writes a file the user owns whole or not at all.
#include <QByteArray>
#include <QString>

#include <functional>

class WholeFileSave {
public:
    // Writes `bytes` to a new file beside `path`, checks every write and
    // the flush to the disk, then puts it in place of `path`; a file a new
    // one would not replace whole (another hard link, attributes, another
    // owner) is written in place, with a copy of its old text beside it
    // while it is written (FileKeeper::save). The save is made under the
    // lock on the file itself, as every run's save of it is, and what an
    // earlier save, killed half-way through any name of the file, left is
    // put right first. A file that is not a regular one is never replaced.
    // On any failure the old file stays as it was, the temporary file is
    // removed, and `why` (when given) says the reason.
    static bool save(const QString& path, const QByteArray& bytes, QString* why = nullptr);
    static bool save(const QString& path, const char* data, qint64 size, QString* why = nullptr);

    // Told what the file holds when a save is about to be made (null when
    // there is no file): whether the save may replace it.
    using Unchanged = std::function<bool(const QByteArray* now)>;
    // As save, but only while `unchanged` accepts the file: asked under the
    // lock every run's save takes, and the file checked again at the moment
    // of its replacement (FileKeeper::saveOver), so that a text another run
    // or an editor put there since is never written over. Refused with
    // FileKeeper::kChangedSince.
    static bool saveIf(const QString& path, const char* data, qint64 size, const Unchanged& unchanged,
                       QString* why = nullptr);

    // Why the program never writes a file over `path`: "it is a FIFO", "it
    // is a socket", "it is a character device", "it is a folder" and the
    // like; empty for a regular file or no file at all. Every writer of a
    // file a user named (an export, a log, a list) asks it first.
    static QString notWritable(const QString& path);

    // Writes `data` from the start of the open file `fd`, which then ends
    // there, and stores it to the disk. False, with errno set, when any of
    // it failed: the file may then hold part of the new text.
    static bool replaceContent(int fd, const char* data, qint64 size);

private:
    static bool saveUnderLock(const QString& path, const QByteArray& bytes, const Unchanged& unchanged,
                              QString* why);
};
