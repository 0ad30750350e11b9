#pragma once
// The console channels: the process-wide channel table, the reading and
// writing of a channel, and the redirection of a session's standard streams
// to a channel.

#include "interpIO.h"
#include "oskeli_export.h"

#include <cstddef>
#include <stdexcept>

class PySession;
class QPlainTextEdit;

// Thrown by WriteToChannel for a record that has no pane (none was given, or
// it is gone). Its text is "lost output channel ...".
class OSKELI_EXPORT LostOutputChannel : public std::runtime_error
{
public:
    LostOutputChannel();
};

// A new record: the pane and the kind as given, input "None", size 0, no read
// pending, no session. The caller keeps it.
OSKELI_EXPORT interpIO* PyOskeli__NewInterpIO(bool interactive, QPlainTextEdit* output);

// The channel number of `io`: its index in the table, appending it when it is
// not there yet. Records stay in the table for the life of the process.
OSKELI_EXPORT int PyOskeli__SetChannel(interpIO* io);

// Imports `interpreter` and `oskeli` into the session (with `sys`, as global
// names). 0 when done, -1 when either import failed.
OSKELI_EXPORT int PyOskeli__LoadInterpreterModule(PySession* session);

// Makes the session's sys.stdout, sys.stderr and sys.stdin the object
// tty__<channel>, a StdioCatcher over the channel. 0 when done; 2, with a line
// on the standard error and the streams left as they were, when the modules
// cannot be imported.
OSKELI_EXPORT int PyOskeli__CreatePyStdioCatcher(PySession* session, unsigned int channel);

// Shows `text` (UTF-8) in the channel's pane, from any thread; the GUI thread
// inserts it later, in order of the writes. Each thread's text is gathered
// into whole lines, handed on when a line ends (PyOskeli__FlushChannel shows
// an open one). An unknown channel writes to the
// standard output; a null text writes nothing; while a read is pending the
// text is dropped. Throws LostOutputChannel when the record has no pane.
OSKELI_EXPORT void WriteToChannel(unsigned int channel, const char* text);
// The same for `size` bytes of text, NUL characters included: the pane shows
// each NUL as the mark U+2400, the standard output gets it as it is.
OSKELI_EXPORT void WriteToChannel(unsigned int channel, const char* text, std::size_t size);

// Shows what the calling thread wrote to the channel without ending its line
// (writes reach a pane, or the standard output, a whole line at a time; see
// WholeLines.h). The StdioCatcher's flush.
OSKELI_EXPORT void PyOskeli__FlushChannel(unsigned int channel);

// A line read for the channel, at most 1023 bytes: from the standard input
// for an unknown channel, from the main window's input dialog for a read-only
// pane, and through the re-run protocol for an interactive one (the first
// read gives "" and marks the read pending, the next gives the record's
// input). The text lives in a buffer of the calling thread until its next
// read. Lets the interpreter lock go while it blocks.
OSKELI_EXPORT const char* ReadFromChannel(unsigned int channel);

// Writes queued for the panes of all channels and not yet shown, and the
// highest that count has reached since the last reset (for measurements).
OSKELI_EXPORT std::size_t PyOskeli__WaitingWrites();
OSKELI_EXPORT std::size_t PyOskeli__PeakWaitingWrites();
OSKELI_EXPORT void PyOskeli__ResetPeakWaitingWrites();
