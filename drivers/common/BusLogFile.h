#ifndef BUSLOGFILE_H
#define BUSLOGFILE_H

// The file of a driver's bus log, as every driver writes it: a header, then
// one line per entry, each line whole or not at all, on a full disk and at
// the file size limit alike (DriverOutputFile). A line that cannot be
// written whole is left out; the first one of a log is told, and how many
// were left out when the log stops. A log whose header cannot be written
// does not start, and leaves no empty file behind.
//
// The texts to tell are handed back to the driver, which tells them its own
// way (on the error stream, and to its equipment as a bus error).
//
// Not locked: the driver serialises the calls of one log.

#include <cstdint>
#include <string>

#include "DriverOutputFile.h"

class BusLogFile {
public:
    // What start() answers: the log runs, or it does not.
    static constexpr int kStarted = 0;
    static constexpr int kNotStarted = 2;

    // Stops a running log (its text to tell in `why`, if any), then starts
    // a log whose first line(s) are `header` in a file made new at `path`,
    // or at the next free numbered name where anything holds it
    // (DriverOutputFile::openNew; path() gives the name used). kStarted, or
    // kNotStarted with the reason in `why` ("bus log <path> not opened:
    // <reason>" or "bus log <path> not written: <reason>").
    int start(const std::string& path, const std::string& header, std::string* why);

    // Ends the log. The text to tell of the lines left out ("bus log <path>:
    // <n> lines could not be written and were left out"), empty when none
    // was or no log ran.
    std::string stop();

    bool isOpen() const { return _file.isOpen(); }
    const std::string& path() const { return _file.path(); }

    // Appends one line, its line end included. True when it went in whole.
    // A line left out is counted; for the first of a log `told` receives
    // the text to tell ("bus log <path> not written: <reason> (lines that
    // cannot be written are left out)").
    bool append(const std::string& line, std::string* told);

    // Lines left out since the log started.
    std::uint64_t linesLeftOut() const { return _left_out; }

private:
    DriverOutputFile _file;
    std::uint64_t _left_out = 0;
};

#endif  // BUSLOGFILE_H
