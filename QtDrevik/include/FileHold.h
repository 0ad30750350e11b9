#pragma once
// Advisory locks on the files a run reads and saves: the session file and
// the automations file, which a run reads at its start and saves while it
// runs, under any of their names.
//
// Two kinds of lock, which the system keeps apart (flock locks and record
// locks never meet on a local file system):
// - a hold: a shared flock for the rest of the run. A bus driver's output
//   or log takes an exclusive flock before it empties its file, so a file
//   a run holds is never taken as an output, by this run or another one;
//   and the holds of many runs never stand in each other's way;
// - a save lock: a record lock on one byte of the open file, which runs
//   take in turn around a save. It does not meet the holds, so the run
//   that saves (and every other run) may hold the file meanwhile.
#include <QString>

namespace FileHold {

// Keeps `file` open under a shared flock for the rest of the run, in place
// of the one held before under that name (a save may have put a new file
// in place). Held even when another run writes the file already: nothing
// better can be done about that here.
void holdForReading(const QString& file);

// Locks the file `name` leads to for a save, by its open file (every name
// of the file meets the lock), waiting `waitMs` at most: the open file,
// locked, to be closed when the save is done. -1 without a reason where
// nothing can be locked (no such file, a file this run may not write, a
// file system without record locks); -1 with `*busy` set where another
// run held the lock past the wait.
int lockForSave(const QString& name, int waitMs, bool* busy);

}  // namespace FileHold
