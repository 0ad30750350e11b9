#pragma once
// Text written in pieces reaches its stream a whole line at a time.
//
// A Python `print("get", value)` is four writes, a traceback is written a
// piece at a time, and `std::cerr << a << b << std::endl` is as many calls
// as it has parts. Written as they come, the pieces of two threads cut into
// each other's lines. Here each thread gathers what it writes to one target
// (a standard stream, a console's pane) until a line ends, and hands its
// whole lines on in one call: a line of one thread never shows in the middle
// of another's.
//
// A line still open is handed on when its writer flushes it (Python's
// `flush`, `std::flush`), when the thread reads input (a prompt shows
// before the read waits), when a session's statement or script returns
// (the console's next prompt follows it), when it grows beyond
// kLongestPendingLine, and when the thread ends: nothing written is lost.
//
// Qt-free and Python-free; any thread.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <pthread.h>

namespace WholeLines {

// An open line longer than this is handed on as it is (bytes): a writer that
// never ends its line must not grow the program.
constexpr std::size_t kLongestPendingLine = 64 * 1024;

// Shows `size` bytes of whole lines (or a flushed open line) on `target`;
// false, with errno set, when they could not be written (what was handed on
// is gone either way). It must not throw, and may run while the thread ends.
using Sink = bool (*)(std::uintptr_t target, const char* text, std::size_t size);

// Gathers `text` for `target` on the calling thread; every line it completes
// goes to `sink` at once, all of them in one call. False, with errno set,
// when the sink failed.
bool write(Sink sink, std::uintptr_t target, const char* text, std::size_t size);
// Hands the calling thread's open line for `target` on, if it has one; false
// as write.
bool flush(Sink sink, std::uintptr_t target);
// Hands every open line of the calling thread on, in the order they began.
void flushThread();

// The process's standard output or error (a C stream): each handing-on is
// one stdio call under the stream's own lock, flushed at once, so lines
// reach a pipe or a file in the order they were completed.
// False, with errno set, when the stream refused them (a reader that left:
// EPIPE).
bool writeStream(std::FILE* stream, const char* text, std::size_t size);
bool flushStream(std::FILE* stream);

// Lets the standard output or error go for good, once a reader of it stopped
// reading while the program ends: the stream is given a description of its
// own that never waits (the parent's is left as it was), so a write it cannot
// take at once is dropped, a line handed on to it then counting as written.
// The thread blocked writing to it now, and `alsoWake`, are woken: their
// write is made again on the new description. False when the stream never
// waits (a file) or was let go already.
bool letGo(std::FILE* stream, pthread_t alsoWake);

// Writes `text` to `stream` if it takes it at once (a standard stream that
// nobody may read); false when it did not.
bool writeWithoutWaiting(std::FILE* stream, const char* text);

// Makes std::cout, std::cerr and std::clog gather their lines the same way
// (std::endl completes a line; std::flush hands an open one on). Once, early
// in the program; later calls do nothing.
void installStandardStreams();

} // namespace WholeLines
