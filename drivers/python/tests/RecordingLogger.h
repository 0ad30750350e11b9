#pragma once
// A bus logger that keeps what the driver logs, in place of Stavell's.
//
// The test executables define CreateLogger (RecordingLogger.cpp) and export
// it, so the driver library's call reaches this definition instead of the
// Stavell library's: every driver made in a test gets a RecordingLogger.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "IGenericLoggerInterface.h"

struct LogEntry {
    int status;
    bool tx;
    int id;
    std::size_t unit;  // bytes per element
    std::vector<std::uint32_t> elements;
    std::string timeTag;  // what the provider gave, "" without one

    bool operator==(const LogEntry& other) const {
        return status == other.status && tx == other.tx && id == other.id &&
               unit == other.unit && elements == other.elements && timeTag == other.timeTag;
    }
};

class RecordingLogger final : public IGenericLoggerInterface {
public:
    void configure(std::string) override {}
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

    // What setMasterTimeTag answers.
    void answerMaster(bool answer);

    std::vector<LogEntry> entries() const;
    std::string dataHeader() const;
    int masterRequests() const;

private:
    template <typename T>
    void record(int status, bool tx, int id, const T* data, size_t count);

    mutable std::mutex _mutex;
    std::vector<LogEntry> _entries;
    std::string _header;
    std::string _file;
    int _level = 0;
    bool _started = false;
    bool _masterAnswer = true;
    int _masterRequests = 0;
};

// The logger CreateLogger made for `owner` (the driver), or null.
RecordingLogger* recordingLoggerOf(const void* owner);
