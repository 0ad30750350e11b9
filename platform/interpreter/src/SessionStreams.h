#pragma once
// The standard streams of every sub-interpreter write whole lines (see
// WholeLines.h). Internal to the library.

namespace sessionstreams {
// Replaces sys.stdout and sys.stderr of the interpreter whose state is
// current (the lock held) by streams that gather each thread's lines and
// hand them to the process's standard output and error. Every other
// attribute (encoding, fileno, isatty, ...) is the former stream's. A
// failure leaves the streams as they were.
void install();
} // namespace sessionstreams
