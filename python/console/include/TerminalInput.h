#pragma once
// The program's continues (SIGCONT) are taken by the threads that read the
// terminal, so that a job stopped for reading it from the background ends
// in order when a shell's kill sends it a termination signal.
//
// Read from the background, a terminal stops the program (SIGTTIN) until
// the shell continues it: with "fg" the read goes on, with "bg" it is
// stopped again, with "kill" (a termination signal, then SIGCONT) the
// program must end. The termination signal's handler ends the standard
// input, but it may run on any thread, a moment after the reading one was
// continued; had the system restarted the read on the terminal meanwhile,
// the program would be stopped again, the signal already taken, for good.
// So the continue is taken on the reading thread, in a handler that runs
// before its read restarts: continued in the background, it gives the
// termination signal's handler a moment to end the input first. The read
// then finds the end of its input, or is stopped again as before.
//
// Qt-free.

#include "oskeli_export.h"

#include <csignal>
#include <cstddef>

namespace TerminalInput {

// Takes SIGCONT on reading threads only from now on: installs its handler
// and blocks it on the calling thread, which every thread started later
// inherits. Call once, on the main thread, before other threads start; a
// SIGCONT somebody else handles is left alone. A continue still continues
// the whole program on every thread: only its handler waits for a reader.
// A child made by fork() starts with continues unblocked again.
OSKELI_EXPORT void holdContinues();

// For its lifetime this thread takes the program's continues: a thread that
// may read the terminal (a job's thread, which Python code reads the
// standard input on). Nothing once holdContinues() was not called.
class OSKELI_EXPORT ReaderScope
{
public:
    ReaderScope();
    ~ReaderScope();
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

private:
    sigset_t m_before;
    bool m_changed = false;
};

// Opens /dev/null on each of the standard streams (0, 1, 2) that is closed,
// the input for reading, the outputs for writing. A program started with a
// stream closed (`<&-`) would otherwise hand that descriptor to the next
// file or pipe it opens, and read its own pipe as its input, or write its
// output into it: a closed input reads as at its end at once, closed
// outputs take what is written and drop it. Call first thing in main(),
// before anything opens a file.
OSKELI_EXPORT void keepStandardStreams();

// Reads one line of the standard input, its '\n' included, into `buffer`
// (at most size - 1 characters, then a NUL), taking continues meanwhile.
// False, with an empty buffer, at the end of the input or on an error.
OSKELI_EXPORT bool readLine(char* buffer, std::size_t size);

} // namespace TerminalInput
