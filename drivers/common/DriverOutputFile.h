#ifndef DRIVEROUTPUTFILE_H
#define DRIVEROUTPUTFILE_H

// A file a driver writes, the replay driver's output or a bus log (of any
// driver, BusLogFile), one record (a sent message, a log line) at a time. Each record goes in whole or not at
// all: a write that stops half-way (the disk is full, the file may not grow)
// is cut back off, so a reader never meets half a message or half a line.
// Records are written straight to the file, with nothing held back in a
// buffer, so a record that was appended is in the file.
//
// A file that another DriverOutputFile of the driver library has open (the
// output of another interface, under any of its names) is not opened: emptied and
// written by both, it would lose the records of one of them. Nor is a file
// that another run writes, or that this run or another one reads (an input
// or a description a driver holds, the session): the file is locked for
// writing before it is emptied (DriverFileLock), and a file locked by
// another open of it is left as it is. An interface built later that reads
// the file takes it from an output that has not written yet
// (yieldToReader): no interface writes a file an interface reads, whatever
// the order they were built in.

#include <cstddef>
#include <string>
#include <sys/types.h>

class DriverOutputFile {
public:
    DriverOutputFile() = default;
    ~DriverOutputFile() { close(); }
    DriverOutputFile(const DriverOutputFile&) = delete;
    DriverOutputFile& operator=(const DriverOutputFile&) = delete;

    // Creates the file, locked for writing; it is emptied at the first
    // append. False, with the reason in error(), when it cannot be opened,
    // another one has it open, or it is locked by another open of it.
    bool open(const std::string& path);

    // Makes a new file for a log under `path`, or, where anything holds
    // that name (a file, a folder, a FIFO, a symbolic link, one that leads
    // nowhere included), under the first free one of `path` with "_2", "_3",
    // ... put before the extension of its file name: a log never writes
    // through a link, nor into a file this run did not make for it. The one
    // file taken as it is: the one the calling thread made, empty, for this
    // log and recorded (ReservedLogFiles), as the interface item does when
    // it takes the log's name ahead of the driver. path() then gives the
    // name used. False, with the reason in error(), when no file can be
    // made there.
    bool openNew(const std::string& path);

    // `path` with `_<n>` put before the extension of its file name.
    static std::string numbered(const std::string& path, int n);

    // An interface of this process reads the file open at `fd` (its input,
    // its description), which an output of the process holds but has not
    // written to yet: that output leaves it as it is, lets go of its lock,
    // and from its first append on writes nothing, as an output that could
    // not be opened. True, with the output's path, when there was one.
    static bool yieldToReader(int fd, std::string* path);

    // Empties the file now, unless it was written to already or left to a
    // reader: the bus starts once every interface is built.
    void claim();
    void close();
    bool isOpen() const { return _fd >= 0; }
    const std::string& path() const { return _path; }

    // Appends `size` bytes. False, with nothing appended and the reason in
    // error(), when they could not all be written.
    bool append(const void* data, std::size_t size);

    // Closes the file and removes it when nothing was written to it and it
    // is still under its name: a file that was made for records none of
    // which went in is not left behind, empty.
    void discard();

    // Why the last open or append failed, as the C library words it.
    const std::string& error() const { return _error; }

private:
    bool failed(int error);

    int _fd = -1;
    dev_t _device = 0;  // which file it is, while open
    ino_t _inode = 0;
    off_t _end = 0;  // the end of the records written so far
    std::string _path;
    std::string _error;
};

#endif  // DRIVEROUTPUTFILE_H
