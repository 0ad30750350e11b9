#pragma once
// An equipment that records every callback of a driver, for the tests.
//
// Like the interface handler, it takes one lock of its own (`handlerLock`) in
// every callback; a test can hold that lock while it calls the driver, as
// the handler's dispatcher does while it serves a request message.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "GenericBusEqp.h"

class FakeEquipment : public IGenericBusEqp {
public:
    struct BusError {
        std::string text;
        _bus_error_severity severity;
    };
    struct Message {
        unsigned int id;
        std::vector<unsigned char> bytes;
        bool operator==(const Message& other) const { return id == other.id && bytes == other.bytes; }
    };

    std::mutex handlerLock;
    std::atomic<bool> acceptMessages{true};
    std::atomic<int> streamFormat{ICD_STREAMFORMAT__BYTE};

    void OnBusError(std::string text, _bus_error_severity severity) override {
        std::lock_guard<std::mutex> handler(handlerLock);
        change([&] { _errors.push_back({text, severity}); });
    }

    void OnChangeStateRequest(_eqp_state_request) override {}

    bool OnMessageReceive(unsigned int id, unsigned char* data, unsigned short length) override {
        std::lock_guard<std::mutex> handler(handlerLock);
        change([&] { _received.push_back({id, std::vector<unsigned char>(data, data + length)}); });
        return acceptMessages;
    }

    void OnBusClock() override {
        std::lock_guard<std::mutex> handler(handlerLock);
        change([&] { ++_clocks; });
    }

    _icd_endianness GetEndianness() override { return ICD_ENDIANNESS__LITTLE; }
    _icd_stream_format GetStreamFormat() override {
        return static_cast<_icd_stream_format>(streamFormat.load());
    }

    std::vector<BusError> errors() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _errors;
    }
    // Texts of the errors of one severity, in order.
    std::vector<std::string> errorTexts(_bus_error_severity severity) const {
        std::vector<std::string> texts;
        for (const BusError& e : errors())
            if (e.severity == severity) texts.push_back(e.text);
        return texts;
    }
    std::vector<Message> received() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _received;
    }
    int clocks() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _clocks;
    }

    // Waits until `done()` holds (checked under the record lock); false on
    // time-out.
    template <typename Done>
    bool waitUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return done(); });
    }
    bool waitForClocks(int count) {
        return waitUntil([&] { return _clocks >= count; });
    }
    bool waitForReceived(std::size_t count) {
        return waitUntil([&] { return _received.size() >= count; });
    }
    bool waitForErrors(std::size_t count) {
        return waitUntil([&] { return _errors.size() >= count; });
    }
    bool waitForErrors(_bus_error_severity severity, std::size_t count) {
        return waitUntil([&] {
            std::size_t n = 0;
            for (const BusError& e : _errors) n += e.severity == severity;
            return n >= count;
        });
    }

private:
    template <typename Change>
    void change(Change apply) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            apply();
        }
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<BusError> _errors;
    std::vector<Message> _received;
    int _clocks = 0;
};
