#pragma once

#include "TimeTagProvider.h"

#include <cstddef>
#include <string>

// A bus logger: one log file at a time with one line per bus message.
//
// Status values of an entry: 3 the message was handled, 1 it failed.
// Log levels: 1 logs failed entries only, 2 logs an entry only when its
// elements differ from the last logged entry of the same identifier,
// direction and element size, any other level logs every entry.
//
// Every operation may be called from any thread.
class IGenericLoggerInterface {
public:
    // Gives the time-tag text of each entry. Called only inside logMessage,
    // on the caller's thread, and only for entries that are written. Without
    // one, the logger writes its own elapsed-time tag.
    TimeTagProvider timeTagProvider;

    virtual ~IGenericLoggerInterface() = default;

    // Options of the logger; this logger has none and ignores the text.
    virtual void configure(std::string options) = 0;
    virtual void setLevel(int level) = 0;
    virtual int getLevel() = 0;
    virtual bool isStarted() = 0;
    // Column title of the elements, written in the header line of the next log.
    virtual void setDataHeader(std::string header) = 0;
    // Starts a log into `file` (a running log is closed first). True when
    // the log runs; otherwise lastError() says why, and a file whose header
    // could not be written is not left behind.
    virtual bool start(int level, std::string file) = 0;
    // Closes the log; harmless when none runs.
    virtual void stop() = 0;
    // One entry: status, direction (tx true for sent), message identifier and
    // its elements in the unit of the pointer type. Nothing when not started.
    virtual void logMessage(int status, bool tx, int id, unsigned char* data, size_t count) = 0;
    virtual void logMessage(int status, bool tx, int id, unsigned short* data, size_t count) = 0;
    virtual void logMessage(int status, bool tx, int id, unsigned int* data, size_t count) = 0;
    // Path of the running log; empty when none runs.
    virtual std::string getFileName() = 0;
    // Makes this logger the time reference of every bus log of the process:
    // loggers without a provider of their own then count their time tags from
    // the start of this logger's log. Only one logger can be the reference;
    // true when this one is (or already was).
    virtual bool setMasterTimeTag() = 0;
    // Why the last start failed ("bus log <file> not opened: <reason>", or
    // "... not written: <reason>" when its header could not be written);
    // empty after a start that succeeded.
    virtual std::string lastError() = 0;
};

// Makes a logger for `owner` (the driver). The library keeps every logger it
// makes until the process ends; callers never destroy them.
IGenericLoggerInterface* CreateLogger(void* owner);
