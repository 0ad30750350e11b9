#ifndef DUMMYTESTSUPPORT_H
#define DUMMYTESTSUPPORT_H

// What the dummy driver's tests share: a recording fake equipment, a
// temporary folder, and drivers made through the library's entry functions.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DummyDriverLibrary.h"
#include "GenericBusEqp.h"
#include "genericBusInterface.h"

namespace dummytest {

using namespace std::chrono_literals;

// Records every callback as one readable line, in the order of arrival:
// "clock", "rx 5: 01 02", "error 2 Wrong Size On Message", "state 2".
// Can stop the bus from inside the Nth clock tick, so that a test sees an
// exact number of ticks and the worker is idle when the test goes on.
class RecordingEquipment : public IGenericBusEqp {
public:
    void rejectId(unsigned int id) { _rejected.insert(id); }

    void stopBusAfterTicks(GenericDriver* driver, int ticks) {
        std::lock_guard<std::mutex> lock(_mutex);
        _driver = driver;
        _stopAfter = ticks;
    }

    // The next OnMessageReceive blocks until release(): a tick held in
    // progress.
    void holdNextReceive() {
        std::lock_guard<std::mutex> lock(_mutex);
        _hold = true;
    }
    bool waitUntilHeld(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _holding; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _hold = false;
        }
        _changed.notify_all();
    }

    void OnBusError(std::string text, _bus_error_severity severity) override {
        record("error " + std::to_string(severity) + " " + text);
    }

    void OnChangeStateRequest(_eqp_state_request request) override {
        record("state " + std::to_string(request));
    }

    bool OnMessageReceive(unsigned int id, unsigned char* data, unsigned short length) override {
        std::ostringstream line;
        line << "rx " << id << ":";
        for (unsigned short i = 0; i < length; ++i) {
            static const char hex[] = "0123456789ABCDEF";
            line << ' ' << hex[data[i] >> 4] << hex[data[i] & 0xF];
        }
        record(line.str());
        std::unique_lock<std::mutex> lock(_mutex);
        if (_hold) {
            _holding = true;
            _changed.notify_all();
            // Bounded, so a failed test cannot hang the worker for good.
            _changed.wait_for(lock, 10s, [&] { return !_hold; });
            _holding = false;
        }
        return _rejected.count(id) == 0;
    }

    void OnBusClock() override {
        GenericDriver* stopIt = nullptr;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _events.push_back("clock");
            if (++_ticks == _stopAfter) stopIt = _driver;
        }
        if (stopIt) stopIt->Stop();
        _changed.notify_all();
    }

    _icd_endianness GetEndianness() override { return ICD_ENDIANNESS__LITTLE; }
    _icd_stream_format GetStreamFormat() override { return ICD_STREAMFORMAT__BYTE; }

    // True when `ticks` clock ticks arrived within the time-out.
    bool waitForTicks(int ticks, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _ticks >= ticks; });
    }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events;
    }

    // The events other than clock ticks.
    std::vector<std::string> eventsWithoutClock() const {
        std::vector<std::string> result;
        for (const auto& e : events()) {
            if (e != "clock") result.push_back(e);
        }
        return result;
    }

private:
    void record(std::string line) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _events.push_back(std::move(line));
        }
        _changed.notify_all();
    }

    std::set<unsigned int> _rejected;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _events;
    int _ticks = 0;
    int _stopAfter = -1;
    bool _hold = false;
    bool _holding = false;
    GenericDriver* _driver = nullptr;
};

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pennark-XXXXXX").string();
        _path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    // The folder with its trailing slash, as the driver writes folders.
    std::string folder() const { return _path + "/"; }
    std::string path(const std::string& name) const { return folder() + name; }

    std::string write(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path(name);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::string _path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::istringstream in(readFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A description file whose lowlevel/config element carries `configAttributes`
// and whose root carries `rootAttributes`.
inline std::string description(const std::string& configAttributes,
                               const std::string& rootAttributes = "") {
    return "<?xml version=\"1.0\"?>\n<drevik " + rootAttributes + ">\n"
           "  <lowlevel>\n    <config " + configAttributes + "/>\n  </lowlevel>\n"
           "</drevik>\n";
}

using DriverPtr = std::unique_ptr<GenericDriver, int (*)(GenericDriver*)>;

inline DriverPtr makeDriver() {
    return DriverPtr(CreateGenericDriver(), &DestroyGenericDriver);
}

}  // namespace dummytest

#endif  // DUMMYTESTSUPPORT_H
