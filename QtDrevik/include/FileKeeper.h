#pragma once
// Saving the session file as an editor saving in place does: the file keeps
// its owner, group, mode, hard links, extended attributes (ACLs included)
// and the symbolic link that names it. Every other user's file saved whole
// (a description, an automations file, a form: WholeFileSave) is written in
// place the same way, with the same copies, and put right the same way.
//
// QSettings writes a new file beside the old one and renames it over it: a
// new inode, owned by whoever runs the program. Where that new file can be
// given everything the old one had (its owner and group, its mode; the old
// one has a single link and no extended attribute), the rename stays: the
// file is replaced whole or not at all. Elsewhere the new text is written
// into the file itself, after a copy of the old text is stored beside it
// (".<name>.quorvel-backup"), after the new text (".<name>.quorvel-intended");
// room for the new text is taken first, so a full disk leaves the old text
// as it was. A save that was killed half-way leaves those copies: the next
// opening of the session, or the next save, puts the old text back where
// the file is what that save could have left (see recover), and removes a
// copy that was itself cut, whichever name of the file in its folder (a hard
// link, the name a symbolic link leads to) the killed save or the next run
// used. While such a save runs, the file itself records the name it is saved
// through (kUnfinishedSaveMark), so a save killed through a hard link in
// another folder is found through every name too.
//
// Every file a save makes beside the session has a name of its own, which
// no user's file has: the new file renamed over it (".<name>.quorvel-new"),
// the copy of the old text, and the files that live for a moment
// (".<name>.quorvel-scratch-...": QSettings' renderings of changed keys,
// the probe of why the folder cannot be written). QSettings' own new file ("<name>.XXXXXX",
// which a run killed at its rename leaves, and which looks like a user's
// "<name>.backup") is dropped before anything is written. A save is made
// only under the session's lock file ("<name>.lock" beside the real file), so
// what such a name holds when the lock is taken was left by a run that was
// killed: the next save and the next opening remove it.

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <memory>

namespace FileKeeper {

// The extended attribute an in-place save with copies gives the file from
// before its first copy is made until its last is gone: the real path of
// the name beside which they lie. A user's own attributes are not touched;
// where the file system holds no user attribute, nothing is recorded.
inline constexpr char kUnfinishedSaveMark[] = "user.quorvel.unfinished-save";

// Whether replacing `file` by the new file open at `newFile` keeps what the
// file is to its users. The new file is given the old one's owner, group and
// mode where the system allows it. True for a file that does not exist yet.
bool renameKeeps(const QString& file, int newFile);

// Replaces the text of `file`, `old` now, by `text`: by a new file renamed
// over it where that keeps what the file is (renameKeeps), else in place
// (writeInPlace). Nothing is written when the text did not change. False,
// with the system's reason, when the file still holds `old`. The caller
// holds the session's lock.
bool save(const QString& file, const QByteArray& old, const QByteArray& text, QString* why);

// What a save made only over the text it read (saveOver) says when the
// file holds another text now.
inline constexpr char kChangedSince[] =
    "another run or an editor saved it since this run read it; it is kept as it is and this run's changes are "
    "not saved";

// As save, but only over what the caller read of the file under the lock on
// the file itself: `old`, or no file where `old` is null. Checked on the
// file the name leads to at the moment of the replacement, so that neither
// another run nor a writer that takes no lock (an editor writing in place)
// loses its text: false with kChangedSince then, and the file keeps that
// text. A file that gained a hard link since is written in place.
bool saveOver(const QString& file, const QByteArray* old, const QByteArray& text, QString* why);

// Looks once more at the files earlier saves of `file` by this run replaced
// (kept open after each save over what was read, for a few seconds, or
// until a later save finds what was written into it): where a writer that
// takes no lock (an editor writing in place) opened one before it was
// replaced and wrote into it since, its text is put back in place of what
// the last save wrote, a line on the error stream says so, and true is
// answered with kChangedSince: the save about to be made is not made.
// Where the file no longer holds the last save's text (another run or an
// editor saved it since, or it is gone), that stays, and the line says the
// late text is not put back. Every save of the file asks it first, under
// the file's lock.
bool tookBackLateEdit(const QString& file, QString* why);

// The run's last look at the files its saves replaced: where an editor
// wrote into one and no save of that file came after, its text is put back
// now, as the next save would have put it back (tookBackLateEdit, under the
// lock on the file itself), and the line says so. The application's end
// calls it (a save that keeps a replaced file registers it with
// qAddPostRoutine); nothing is done where nothing was written.
void lastLookAtReplacedFiles();

// Removes what a killed save left beside `file` besides its copy of the old
// text (which recover puts back). The caller holds the session's lock.
void removeLeftovers(const QString& file);

// Writes `text` into `file` in place; `old` is the file's text now. False,
// with the system's reason, when the text could not be written whole: the
// file then holds `old`. With `checked`, the file is written only while it
// still holds `old`, looked at just before the write (else kChangedSince).
bool writeInPlace(const QString& file, const QByteArray& old, const QByteArray& text, QString* why,
                  bool checked = false);

// Puts back the text that an in-place save killed half-way left beside
// `file`, says so on the error stream, and removes what that save, or a save
// killed elsewhere, left (its lock file too). Nothing happens while another
// run saves the file. The old text is put back only where the file is still
// what that save could have left (the save stores the text it writes beside
// the file too); a file that holds that text whole stays; a file changed
// since (by the user, or another run) stays as it is, and the old text is
// kept beside it (".<name>.quorvel-before-unfinished-save"), which a line
// on the error stream says.
// `kind` names the file in those lines ("session file", "description").
void recover(const QString& file, const char* kind = "session file");

// The same under the session's lock, which the caller holds: a save makes
// it first, so that it never takes an earlier killed save's copy for its own.
void recoverHeld(const QString& file, const char* kind = "session file");

// recover's work for the file's other names in its folder (its hard links
// there, the name a symbolic link leads to), and the name in another folder
// the file records a killed save was made through, beside which a killed
// save left something: the caller holds the lock on the file itself
// (lockRealFile). recover does the same at an opening.
void recoverOtherNamesHeld(const QString& file, const char* kind = "session file");

// The lock a save or a recovery holds besides its lock file.
struct FileLocks {
    int file = -1;  // the file itself, open and locked
    FileLocks() = default;
    FileLocks(const FileLocks&) = delete;
    FileLocks& operator=(const FileLocks&) = delete;
    ~FileLocks();
};

// A lock on the file itself (an advisory record lock on its open file,
// which every name of it meets: two hard links of it in two folders have
// two lock files), waited for a short while. Null, with the reason, when
// another run holds it. The file is not locked where it cannot be opened
// for writing or its file system has no such locks (a save by a new file
// renamed over it needs none).
std::unique_ptr<FileLocks> lockRealFile(const QString& file, QString* why);

// The lock file every run's save of `file` is made under: "<name>.lock"
// beside the real file (the file a symbolic link leads to), so that a save
// through a link makes nothing beside the link.
QString lockFileOf(const QString& file);

// The file a symbolic link names, the file itself otherwise.
QString realPathOf(const QString& file);

// Records on `file` that a save through this name is under way, before the
// save makes its first file (its lock file): a save killed through a name in
// another folder is then found through every name. Only a file that is
// written in place anyway (another hard link, a symbolic link, attributes)
// is marked; false where nothing was recorded. unmarkSave takes the record
// away once the save is over, unless its copy of the old text stays beside
// the file.
bool markSave(const QString& file);
void unmarkSave(const QString& file);

// Takes the lock every run's save of `file` is made under (lockFileOf),
// waiting 2 s at most for another run's save: null, with the reason, while
// another run saves; null with no reason where no lock file can be made
// (nor is made by any run). A lock of a run that is still there is never
// taken over, however old. Nothing is made but the lock file itself: no
// folder.
std::unique_ptr<QLockFile> lockSaves(const QString& file, QString* why);

// Waits for another run's save of `file` (its lock file, "<name>.lock"),
// 2 s at most: empty once none is in progress, else the reason the save is
// not made now. A lock of a run that is still there is never taken over,
// however old.
QString waitForSaves(const QString& file);

// Where the old text waits while the file is written in place.
QString backupOf(const QString& file);

// Where the new text is written before it is renamed over the file.
QString newFileOf(const QString& file);

// How the names of the files a save of `file` makes beside it for a moment
// begin.
QString scratchPrefix(const QString& file);

}  // namespace FileKeeper
