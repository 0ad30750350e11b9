#ifndef FAKEGENERICDRIVER_H
#define FAKEGENERICDRIVER_H

// A bus driver for tests: it records every call the core makes into it and
// answers what the test sets up. The dispatcher thread calls Send and
// IsStarted while the test thread reads the record, so every member is
// guarded by one lock, and tests wait on the record with a time-out.
//
// Header-only, so any test of any component can include it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "genericBusInterface.h"

class FakeGenericDriver : public GenericDriver {
public:
    // One Send as the driver saw it.
    struct Sent {
        int id;
        std::vector<unsigned char> bytes;  // copied; empty for a null buffer
        std::size_t size;
        int errorInjection;
        bool nullData;
    };

    // ---- answers the test sets up
    void setLoadResult(int result) { locked([&] { _load_result = result; }); }
    void setRegisterResult(bool result) { locked([&] { _register_result = result; }); }
    void setStartResult(bool result) { locked([&] { _start_result = result; }); }
    void setStarted(bool started) { locked([&] { _started = started; }); }
    void setClockPeriod(std::uint32_t us) { locked([&] { _clock_period = us; }); }
    void setCounters(std::int32_t sent, std::int32_t read, std::int32_t error) {
        locked([&] { _sent_count = sent; _read_count = read; _error_count = error; });
    }
    void setStartLogResult(int result) { locked([&] { _start_log_result = result; }); }
    void setVersion(std::string version) { locked([&] { _version = std::move(version); }); }
    void setErrorInjections(std::vector<std::string> names) {
        locked([&] { _injections = std::move(names); });
    }
    // Called by a Start that succeeds, once the driver counts as started,
    // before Start returns.
    void setOnStart(std::function<void()> onStart) { locked([&] { _on_start = std::move(onStart); }); }
    // Send answers false for these identifiers.
    void failSendsOf(int id) { locked([&] { _failing_ids.insert(id); }); }
    void takeSendsOf(int id) { locked([&] { _failing_ids.erase(id); }); }

    // ---- the record
    std::vector<Sent> sent() { return copy(_sends); }
    std::vector<std::string> loadedFiles() { return copy(_loaded_files); }
    std::vector<IGenericBusEqp*> loadedEqps() { return copy(_loaded_eqps); }
    std::vector<IGenericBusEqp*> registered() { return copy(_registered); }
    int startCalls() { return copy(_start_calls); }
    int stopCalls() { return copy(_stop_calls); }
    int stopLogCalls() { return copy(_stop_log_calls); }
    std::vector<std::pair<int, std::string>> logStarts() { return copy(_log_starts); }
    IGenericBusEqp* equipment() { return copy(_eqp); }

    // Waits until at least `count` sends were recorded; false on time-out.
    bool waitForSends(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, timeout, [&] { return _sends.size() >= count; });
    }
    // Waits until LoadICDXML was called at least `count` times.
    bool waitForLoads(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, timeout, [&] { return _loaded_files.size() >= count; });
    }

    // ---- GenericDriver
    int LoadICDXML(std::string file, IGenericBusEqp* eqp) override {
        return locked([&] {
            _loaded_files.push_back(file);
            _loaded_eqps.push_back(eqp);
            if (_load_result >= 0) _eqp = eqp;
            return _load_result;
        });
    }
    bool RegisterToBus(IGenericBusEqp* eqp) override {
        return locked([&] {
            _registered.push_back(eqp);
            if (eqp == nullptr || !_register_result) return false;
            _eqp = eqp;
            return true;
        });
    }
    bool Start() override {
        const bool started = locked([&] {
            ++_start_calls;
            if (_start_result) _started = true;
            return _start_result;
        });
        // Outside the lock: what a started bus does at once (receive, say).
        std::function<void()> onStart = copy(_on_start);
        if (started && onStart) onStart();
        return started;
    }
    bool Stop() override {
        return locked([&] {
            ++_stop_calls;
            _started = false;
            return true;
        });
    }
    bool Send(int id, unsigned char* data, size_t size, int errorInjection) override {
        return locked([&] {
            Sent s{id, {}, size, errorInjection, data == nullptr};
            if (data != nullptr) s.bytes.assign(data, data + size);
            _sends.push_back(std::move(s));
            return _failing_ids.count(id) == 0;
        });
    }
    std::uint32_t GetClockPeriod() override { return copy(_clock_period); }
    bool IsStarted() override { return copy(_started); }
    std::int32_t MessageSent() override { return copy(_sent_count); }
    std::int32_t MessageRead() override { return copy(_read_count); }
    std::int32_t MessageError() override { return copy(_error_count); }
    int StartLog(int level, std::string file) override {
        return locked([&] {
            _log_starts.emplace_back(level, file);
            return _start_log_result;
        });
    }
    void StopLog() override { locked([&] { ++_stop_log_calls; }); }
    std::string GetVersion() override { return copy(_version); }
    std::vector<std::string> GetErrorInjectionList() override { return copy(_injections); }

private:
    // Runs f under the lock and wakes the waiters.
    template <class F>
    auto locked(F f) -> decltype(f()) {
        std::lock_guard<std::mutex> guard(_lock);
        struct Notify {
            std::condition_variable& cv;
            ~Notify() { cv.notify_all(); }
        } notify{_changed};
        return f();
    }
    template <class T>
    T copy(const T& member) {
        std::lock_guard<std::mutex> guard(_lock);
        return member;
    }

    std::mutex _lock;
    std::condition_variable _changed;

    int _load_result = 0;
    bool _register_result = true;
    bool _start_result = true;
    bool _started = false;
    std::uint32_t _clock_period = 20000;
    std::int32_t _sent_count = 0, _read_count = 0, _error_count = 0;
    int _start_log_result = 0;
    std::string _version = "fake 1.0";
    std::vector<std::string> _injections;
    std::set<int> _failing_ids;
    std::function<void()> _on_start;

    std::vector<Sent> _sends;
    std::vector<std::string> _loaded_files;
    std::vector<IGenericBusEqp*> _loaded_eqps;
    std::vector<IGenericBusEqp*> _registered;
    int _start_calls = 0, _stop_calls = 0, _stop_log_calls = 0;
    std::vector<std::pair<int, std::string>> _log_starts;
    IGenericBusEqp* _eqp = nullptr;
};

// A driver that can serve as the master time tag of the bus logs.
class FakeMasterTimeTagDriver : public FakeGenericDriver {
public:
    bool setAsMasterTimeTag() override {
        ++masterCalls;
        return true;
    }
    int masterCalls = 0;  // main thread only
};

#endif  // FAKEGENERICDRIVER_H
