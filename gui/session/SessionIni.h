#pragma once
// The session file's settings format: QSettings' own INI reading, and
// writing that changes only the lines of the keys whose values changed.
//
// QSettings writes an INI file whole, from its map of keys: comments, blank
// lines, the order of groups and keys, and the part of a value after an
// unquoted ";" would all be lost at the first setValue of the program or of
// a plug-in. This format reads exactly as QSettings' INI format does (it
// hands the bytes to it), and on a save puts each changed key's line, in
// QSettings' own escaping, in place of that key's line in its group, or at
// the end of its group, or in a new group at the end of the file; a removed
// key loses its lines. Every other byte stays.
//
// Encoding: valid UTF-8 (ASCII included) reads and writes as UTF-8; any
// other file as Latin-1. A value Latin-1 cannot hold is written into a
// Latin-1 file with QSettings' "\x" escapes, which read back the same, and
// one line on the error stream says so. A new (or empty) file is written as
// QSettings writes it, in UTF-8.
//
// Reading needs no folder and writes no file: the bytes are handed to
// QSettings as a file in memory, so the process's file-size limit does not
// apply to it. A write needs the session file's own folder only (QSettings
// writes a changed key's line into a file of its own there, and the new
// session file is written there): no temporary folder. The program's saves
// are made by save() below; QSettings writes the file itself only where a
// QSettings object of it is destroyed with changes, or a plug-in calls its
// sync(), and then too the file is saved as FileKeeper saves it, not by
// QSettings' own new file, so that QSettings' status becomes AccessError at
// every write: writeOutcome tells how it went. A write is checked to the disk's flush; when it fails, or
// when the file could not be read, the old file stays, and one line on the
// error stream names the file and the system's reason.

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace SessionIni {

// The format, registered once.
QSettings::Format format();

// The codec name the file's bytes read with: "UTF-8" or "ISO-8859-1".
const char* encodingOf(const QByteArray& bytes);

// What QSettings' INI format reads from `bytes` with that codec. When it
// cannot be read (no memory for the copy), an empty map, `ok` false and
// `why` the reason.
QSettings::SettingsMap parse(const QByteArray& bytes, const char* codec, bool* ok = nullptr,
                             QString* why = nullptr);

// `original` with the keys whose values differ between `before` (what
// `original` reads as) and `after` changed, added or removed, into `text`.
// `file` is the session file: the keys' lines are made in its folder, and
// it is named in the line said about escaped values. False, with the
// reason, when a key's line could not be made.
bool splice(const QByteArray& original, const QSettings::SettingsMap& before, const QSettings::SettingsMap& after,
            const QString& file, QByteArray* text, QString* why);

// The outcome of the last write of the session file `file` since
// forgetWriteOutcome: `written` false when none was tried; else the reason
// it failed, empty when the file was written.
QString writeOutcome(const QString& file, bool* written);
void forgetWriteOutcome(const QString& file);

// Why the last read of `file` failed; empty when it was read.
QString readFailureOf(const QString& file);

// Why no file can be written beside `file` (the system's reason), found by
// writing one of `bytes` there, and a small one, and taking them away;
// empty when they can.
QString unwritableBeside(const QString& file, qint64 bytes = 64);

// The session file `file` was opened: a later save knows whether it was
// there, and merges with what this opening read.
void noteOpened(const QString& file);

// Why a save of `file` must make nothing: the file, or its folder, was read
// (or written) by this run and has been removed since. Empty otherwise.
QString goneSince(const QString& file);

// Removes the folders of `file` that were made again (QSettings makes the
// folders of a file it writes) since the file was read, while they are
// empty.
void removeRemadeFolders(const QString& file);

// Saves `map` into `file` (the keys QSettings holds for it) as FileKeeper
// saves it, under the lock every run's save takes ("<name>.lock"): QSettings
// itself never writes the file, so nothing but this save's own files is
// ever made, and no folder this run saw is made again. Empty when the file
// was written (or nothing was to be written), else the reason; a failure
// is said on the error stream (once). Where an editor wrote into the file an
// earlier save of this run replaced, its text is put back first and the
// save is refused (FileKeeper::tookBackLateEdit), whatever it changes.
QString save(const QString& file, const QSettings::SettingsMap& map);

// Says on the error stream that `file` could not be saved and why, unless
// that same failure was said last; an empty `why` (a write that succeeded)
// lets the next failure be said.
void sayNotSaved(const QString& file, const QString& why);

}  // namespace SessionIni
