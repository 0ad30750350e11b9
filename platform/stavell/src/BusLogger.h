#pragma once

#include "BusLogFile.h"
#include "IGenericLoggerInterface.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

// The logger that CreateLogger makes: a tab-separated text log.
//
//   TimeTag  Dir  Id  Status  <data header>
//   12.000345  TX  17  3  0A 1F
//
// Elements are written in hexadecimal with as many digits as their unit
// holds (2, 4 or 8). The file is the drivers' BusLogFile: each entry goes
// straight into the file, whole or not at all (a full disk, the file size
// limit); an entry left out is told on the error stream the first time, and
// how many were when the log stops. A log whose header cannot be written
// does not start and leaves no file; lastError() says why.
class BusLogger final : public IGenericLoggerInterface {
public:
    explicit BusLogger(void* owner);
    ~BusLogger() override;

    void configure(std::string options) override;
    void setLevel(int level) override;
    int getLevel() override;
    bool isStarted() override;
    void setDataHeader(std::string header) override;
    bool start(int level, std::string file) override;
    void stop() override;
    void logMessage(int status, bool tx, int id, unsigned char* data, size_t count) override;
    void logMessage(int status, bool tx, int id, unsigned short* data, size_t count) override;
    void logMessage(int status, bool tx, int id, unsigned int* data, size_t count) override;
    std::string getFileName() override;
    bool setMasterTimeTag() override;
    std::string lastError() override;

private:
    using Clock = std::chrono::steady_clock;
    // Identifier, direction and element size: entries compared by level 2.
    using EntryKey = std::tuple<int, bool, size_t>;

    struct Entry {
        int status;
        bool tx;
        int id;
        size_t elementSize;
        std::vector<uint32_t> elements;
    };

    template <typename T>
    void logElements(int status, bool tx, int id, const T* data, size_t count);
    void log(const Entry& entry);
    bool passesLevel(const Entry& entry);  // caller holds _mutex
    std::string closeFile();               // caller holds _mutex; the text to tell
    std::string builtInTimeTag() const;

    void* const _owner;
    mutable std::mutex _mutex;
    BusLogFile _file;
    std::string _dataHeader;
    std::string _lastError;
    int _level = 0;
    bool _started = false;
    Clock::time_point _startTime = Clock::now();
    std::map<EntryKey, std::vector<uint32_t>> _lastLogged;
};
