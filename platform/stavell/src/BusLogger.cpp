/*
 * Writes bus messages to a log file as tab-separated lines, each with a time tag whose zero point
 * the loggers of the process can share. The logMessage overloads turn their data into one Entry,
 * which log() filters by level, formats and appends. A mutex in each logger guards its log state
 * and another guards the shared clock; where both are held, the logger's own is taken first. Time
 * tags are made and error text is printed with the logger's mutex released, so a slow provider or
 * error stream does not hold up other callers.
 */
#include "BusLogger.h"
#include "LoggerRegistry.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ios>
#include <utility>

namespace {

constexpr int kStatusHandled = 3;
constexpr int kLevelErrorsOnly = 1;
constexpr int kLevelChangesOnly = 2;

// The one time reference of every bus log of the process.
struct MasterClock {
    std::mutex mutex;
    // Only compared by address here, never dereferenced.
    const BusLogger* owner = nullptr;
    // False without an owner, and also when the owner claimed the clock with no log running and
    // has not started one since.
    bool hasOrigin = false;
    std::chrono::steady_clock::time_point origin;
};

MasterClock& masterClock() {
    // Never destroyed: a driver thread may still log while the process exits.
    static auto* clock = new MasterClock;
    return *clock;
}

// A time tag comes from outside code: keep it on its own line and column.
std::string sanitised(std::string text) {
    for (char& c : text) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and be blanked; as
        // unsigned values they pass, so UTF-8 text survives.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return text;
}

// Appends exactly `digits` hex digits, highest first and zero-padded: 0x1A with 4 digits gives
// "001A".
void appendHex(std::string& out, uint32_t value, size_t digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = digits; i-- > 0;) out += kDigits[(value >> (4 * i)) & 0xF];
}

}  // namespace

BusLogger::BusLogger(void* owner) : _owner(owner) {}

// Told on the error stream, the bus log's own lines.
static void tellOf(const std::string& text) {
    if (!text.empty()) std::cerr << ("BusLogger:: " + text + "\n") << std::flush;
}

BusLogger::~BusLogger() {
    forgetLogger(this);
    std::string told;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        told = closeFile();
    }
    tellOf(told);
    MasterClock& master = masterClock();
    std::lock_guard<std::mutex> lock(master.mutex);
    // Gives the clock up so that another logger can claim it; until then built-in tags count from
    // each logger's own start.
    if (master.owner == this) {
        master.owner = nullptr;
        master.hasOrigin = false;
    }
}

void BusLogger::configure(std::string) {}

void BusLogger::setLevel(int level) {
    std::lock_guard<std::mutex> lock(_mutex);
    _level = level;
}

int BusLogger::getLevel() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _level;
}

bool BusLogger::isStarted() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _started;
}

void BusLogger::setDataHeader(std::string header) {
    std::lock_guard<std::mutex> lock(_mutex);
    _dataHeader = std::move(header);
}

bool BusLogger::start(int level, std::string file) {
    std::string told;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Comes before anything that can fail, so after a failed start no log is running, not even
        // the earlier one.
        told = closeFile();
        _level = level;
        _lastError.clear();
        if (file.empty()) {
            _lastError = "bus log: no file name";
        } else if (_file.start(file, "TimeTag\tDir\tId\tStatus\t" + sanitised(_dataHeader) + '\n', &_lastError) ==
                   BusLogFile::kStarted) {
            started = _started = true;
            _startTime = Clock::now();
            _lastLogged.clear();
            MasterClock& master = masterClock();
            std::lock_guard<std::mutex> masterLock(master.mutex);
            // Restarting the reference logger moves the origin for every logger that counts from
            // it; a failed start leaves the old origin in place.
            if (master.owner == this) {
                master.hasOrigin = true;
                master.origin = _startTime;
            }
        }
    }
    tellOf(told);
    return started;
}

void BusLogger::stop() {
    std::string told;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        told = closeFile();
    }
    tellOf(told);
}

// Called with _mutex held. The returned text is for tellOf, once the lock is released.
std::string BusLogger::closeFile() {
    _started = false;
    return _file.stop();
}

std::string BusLogger::lastError() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lastError;
}

void BusLogger::logMessage(int status, bool tx, int id, unsigned char* data, size_t count) {
    logElements(status, tx, id, data, count);
}

void BusLogger::logMessage(int status, bool tx, int id, unsigned short* data, size_t count) {
    logElements(status, tx, id, data, count);
}

void BusLogger::logMessage(int status, bool tx, int id, unsigned int* data, size_t count) {
    logElements(status, tx, id, data, count);
}

template <typename T>
void BusLogger::logElements(int status, bool tx, int id, const T* data, size_t count) {
    // The element size travels with the entry because it sets the hex width, two digits per byte.
    // Null data gives an entry without elements, whatever `count` says.
    Entry entry{status, tx, id, sizeof(T), {}};
    if (data) entry.elements.assign(data, data + count);
    log(entry);
}

void BusLogger::log(const Entry& entry) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Filtering first spares a dropped entry the cost of a time tag.
        if (!_started || !passesLevel(entry)) return;
    }
    // Outside our lock: the provider may call into Python and block there.
    const std::string timeTag =
        sanitised(timeTagProvider ? timeTagProvider(false) : builtInTimeTag());

    std::string line = timeTag;
    line += entry.tx ? "\tTX\t" : "\tRX\t";
    line += std::to_string(entry.id) + '\t' + std::to_string(entry.status) + '\t';
    for (size_t i = 0; i < entry.elements.size(); ++i) {
        if (i) line += ' ';
        appendHex(line, entry.elements[i], 2 * entry.elementSize);
    }
    line += '\n';

    std::string told;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_started) return;  // stopped while the time tag was being made
        _file.append(line, &told);
    }
    tellOf(told);
}

bool BusLogger::passesLevel(const Entry& entry) {
    if (_level == kLevelErrorsOnly) return entry.status != kStatusHandled;
    if (_level != kLevelChangesOnly) return true;
    // A key seen for the first time gets an empty list here, which lets its entry pass. After {1,
    // 2} is logged, another {1, 2} is dropped, {1, 3} passes and replaces it, and {1, 2} would
    // then pass again. Status is not compared.
    auto& last = _lastLogged[EntryKey(entry.id, entry.tx, entry.elementSize)];
    if (!last.empty() && last == entry.elements) return false;
    last = entry.elements;
    return true;
}

std::string BusLogger::getFileName() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _started ? _file.path() : std::string();
}

bool BusLogger::setMasterTimeTag() {
    std::lock_guard<std::mutex> lock(_mutex);
    MasterClock& master = masterClock();
    std::lock_guard<std::mutex> masterLock(master.mutex);
    if (master.owner && master.owner != this) return false;
    if (!master.owner) {
        master.owner = this;
        // With a log running, the origin is that log's start; otherwise start() supplies it later.
        master.hasOrigin = _started;
        master.origin = _startTime;
    }
    return true;
}

// Seconds with microseconds since the master log started, or since this
// log started when there is no master log.
std::string BusLogger::builtInTimeTag() const {
    Clock::time_point origin;
    {
        // Locks _mutex itself, so the caller must not hold it; log() has released it by then.
        std::lock_guard<std::mutex> lock(_mutex);
        origin = _startTime;
    }
    {
        MasterClock& master = masterClock();
        std::lock_guard<std::mutex> lock(master.mutex);
        if (master.hasOrigin) origin = master.origin;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin).count();
    // The sign is written separately because whole-second division would lose it: -500000 gives
    // "-0.500000", and 1234567 gives "1.234567".
    const long long magnitude = elapsed < 0 ? -elapsed : elapsed;
    char text[40];
    std::snprintf(text, sizeof text, "%s%lld.%06lld", elapsed < 0 ? "-" : "",
                  magnitude / 1000000, magnitude % 1000000);
    return text;
}
