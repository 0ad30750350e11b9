/*
 * Keeps the bus log of a driver under test in memory, where a test can compare it entry by entry.
 * CreateLogger files each new logger under its owner's address, and recordingLoggerOf finds it
 * there. The three logMessage overloads meet in one template, which keeps entries only between a
 * start with a file name and the next stop. One mutex guards the map of loggers, another in each
 * logger guards its fields.
 */
#include "RecordingLogger.h"

#include <map>

namespace {

std::mutex g_loggersMutex;
// Hold g_loggersMutex for as long as the returned reference is used. The map is never deleted, so
// lookups still work while static objects are being destroyed.
std::map<const void*, RecordingLogger*>& loggers() {
    static auto* byOwner = new std::map<const void*, RecordingLogger*>;
    return *byOwner;
}

}  // namespace

// Replaces the Stavell library's definition for the whole test process.
IGenericLoggerInterface* CreateLogger(void* owner) {
    auto* logger = new RecordingLogger;  // kept, as Stavell keeps its loggers
    std::lock_guard<std::mutex> lock(g_loggersMutex);
    // A later owner at the same address replaces the entry, so a lookup gives the newest logger.
    loggers()[owner] = logger;
    return logger;
}

RecordingLogger* recordingLoggerOf(const void* owner) {
    std::lock_guard<std::mutex> lock(g_loggersMutex);
    auto it = loggers().find(owner);
    return it == loggers().end() ? nullptr : it->second;
}

void RecordingLogger::setLevel(int level) {
    std::lock_guard<std::mutex> lock(_mutex);
    _level = level;
}

int RecordingLogger::getLevel() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _level;
}

bool RecordingLogger::isStarted() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _started;
}

void RecordingLogger::setDataHeader(std::string header) {
    std::lock_guard<std::mutex> lock(_mutex);
    _header = header;
}

bool RecordingLogger::start(int level, std::string file) {
    std::lock_guard<std::mutex> lock(_mutex);
    _level = level;
    _file = file;
    // An empty name refuses the start, though the level and the name have been replaced by then.
    _started = !file.empty();
    return _started;
}

std::string RecordingLogger::lastError() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _started ? std::string() : "bus log: no file name";
}

void RecordingLogger::stop() {
    std::lock_guard<std::mutex> lock(_mutex);
    _started = false;
}

void RecordingLogger::logMessage(int status, bool tx, int id, unsigned char* data, size_t count) {
    record(status, tx, id, data, count);
}

void RecordingLogger::logMessage(int status, bool tx, int id, unsigned short* data, size_t count) {
    record(status, tx, id, data, count);
}

void RecordingLogger::logMessage(int status, bool tx, int id, unsigned int* data, size_t count) {
    record(status, tx, id, data, count);
}

template <typename T>
void RecordingLogger::record(int status, bool tx, int id, const T* data, size_t count) {
    // isStarted takes and releases _mutex itself; the mutex is not recursive, so it must not be
    // held here.
    if (!isStarted()) return;
    // As the real logger does: the time tag is asked on the caller's thread,
    // inside logMessage, without our lock.
    LogEntry entry{status, tx, id, sizeof(T), {}, timeTagProvider ? timeTagProvider(false) : ""};
    // `count` is in elements, not bytes, and each is widened to 32 bits; null data still leaves an
    // entry, with no elements.
    if (data) entry.elements.assign(data, data + count);
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.push_back(entry);
}

std::string RecordingLogger::getFileName() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _file;
}

bool RecordingLogger::setMasterTimeTag() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_masterRequests;
    return _masterAnswer;
}

void RecordingLogger::answerMaster(bool answer) {
    std::lock_guard<std::mutex> lock(_mutex);
    _masterAnswer = answer;
}

std::vector<LogEntry> RecordingLogger::entries() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries;
}

std::string RecordingLogger::dataHeader() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _header;
}

int RecordingLogger::masterRequests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _masterRequests;
}
