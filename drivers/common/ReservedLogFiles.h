#ifndef RESERVEDLOGFILES_H
#define RESERVEDLOGFILES_H

// The files this run made, new and empty, for the bus logs it is about to
// start. The interface item takes a log's name by making its file before it
// hands the name to the bus driver, so that a log started in the same second
// gets another name; the driver then writes its log into that very file.
// Any other file at a log's name, a user's empty file included, is passed
// over: only a file recorded here is taken as it is.
//
// One list for the whole process, shared by the item and every driver
// library (each of which has copies of its own of the driver files' code):
// this library is linked by all of them. A file counts for the thread that
// recorded it, the one that starts the log with it, and only while the
// record lasts: a log another thread starts meanwhile (an interface of the
// same name whose own name could not be taken) never writes into it.

#include <sys/types.h>

namespace ReservedLogFiles {

// Records the file open at `fd`, which the calling thread has just made
// (created exclusively) for a log it starts next.
void add(int fd);

// True, once, when the file open at `fd` is one the calling thread recorded
// and has not dropped: its record ends here.
bool take(int fd);

// Ends the record of the file open at `fd`, taken or not.
void drop(int fd);

}  // namespace ReservedLogFiles

#endif  // RESERVEDLOGFILES_H
