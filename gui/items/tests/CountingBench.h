#ifndef COUNTINGBENCH_H
#define COUNTINGBENCH_H

// One interface over the replay driver (loaded by path) whose transmit
// messages each carry an owner byte and a 32-bit counter, so that the
// driver's output file (the bytes sent, back to back) is a row of 5-byte
// records. Threads commit 1, 2, 3, ... on a message each, the way a script
// does through its interface (a commit on a stopped interface answers 2 at
// once, else the handshake), while others stop and start the bus the way the
// interface item does; each thread's ledger of answers is then checked
// against the output file. Without Qt, so that ThreadSanitizer runs it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoundInterface.h"
#include "FenceOwner.h"
#include "PennarkLibrary.h"
#include "TempFolder.h"

namespace counting {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecordSize = 5;  // owner byte, counter (32 bits, little endian)

// The duration of a stress case: `variable` from the environment, in seconds,
// or `fallback`.
inline std::chrono::seconds stressDuration(const char* variable, int fallback) {
    const char* seconds = std::getenv(variable);
    const int value = seconds ? std::atoi(seconds) : 0;
    return std::chrono::seconds(value > 0 ? value : fallback);
}

// What one committing thread was told.
struct Ledger {
    int owner = 0;
    std::vector<std::uint32_t> confirmed;        // values whose commit answered 0, in order
    std::vector<std::uintmax_t> outputAtReturn;  // the output's size when each of them returned
    std::size_t notStarted = 0;                  // commits that answered 2
    std::size_t otherAnswers = 0;                // anything else
};

// The figures of one ledger against the output.
struct Tally {
    std::size_t confirmed = 0;  // commits that answered 0
    std::size_t sent = 0;       // of those, found in the output
    std::size_t lost = 0;       // of those, not found
    std::size_t early = 0;      // of those, found only after their commit returned
    std::size_t notStarted = 0;

    Tally& operator+=(const Tally& other) {
        confirmed += other.confirmed;
        sent += other.sent;
        lost += other.lost;
        early += other.early;
        notStarted += other.notStarted;
        return *this;
    }
};

inline std::uint32_t counterAt(const std::string& output, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 4; i >= 1; --i) value = value << 8 | static_cast<unsigned char>(output[at + i]);
    return value;
}

// Every commit that answered 0 is in the output, in order, and was there
// before the commit returned; the values sent never go back. Failures are
// reported to the running test; the first lost and the first early value are
// named.
inline Tally check(const std::string& output, const Ledger& ledger) {
    Tally tally;
    tally.confirmed = ledger.confirmed.size();
    tally.notStarted = ledger.notStarted;
    EXPECT_EQ(output.size() % kRecordSize, 0u);
    std::vector<std::size_t> offsets;  // this owner's records
    for (std::size_t at = 0; at + kRecordSize <= output.size(); at += kRecordSize) {
        if (static_cast<unsigned char>(output[at]) != ledger.owner) continue;
        if (!offsets.empty() && counterAt(output, at) < counterAt(output, offsets.back()))
            ADD_FAILURE() << "owner " << ledger.owner << ": " << counterAt(output, at) << " sent after "
                          << counterAt(output, offsets.back());
        offsets.push_back(at);
    }
    std::size_t next = 0;  // the values sent are in order: one pass
    for (std::size_t i = 0; i < ledger.confirmed.size(); ++i) {
        const std::uint32_t value = ledger.confirmed[i];
        while (next < offsets.size() && counterAt(output, offsets[next]) < value) ++next;
        if (next == offsets.size() || counterAt(output, offsets[next]) != value) {
            if (tally.lost++ == 0)
                ADD_FAILURE() << "owner " << ledger.owner << ": the commit of " << value
                              << " answered 0 and it was never sent (the first of those lost)";
            continue;
        }
        ++tally.sent;
        if (offsets[next] + kRecordSize > ledger.outputAtReturn[i] && tally.early++ == 0)
            ADD_FAILURE() << "owner " << ledger.owner << ": the commit of " << value
                          << " returned before it was sent (the first of those)";
    }
    EXPECT_EQ(ledger.otherAnswers, 0u) << "owner " << ledger.owner;
    return tally;
}

// One interface whose messages M0 .. M<messages - 1> carry owner bytes
// `firstOwner` on; its files are named after `name` in `folder`.
class CountingBench {
public:
    CountingBench(PennarkLibrary& library, const TempFolder& folder, const std::string& name, int messages,
                  int firstOwner = 0)
        : _library(library), _output(folder.file(name + ".bin")), _first_owner(firstOwner), _messages(messages) {
        _driver = library.create();
        if (_driver == nullptr) return;
        _bound = std::make_unique<BoundInterface>(_driver);
        _description = folder.write(name + ".xml", description(name));
        folder.write(name + ".txt", "# nothing is received\n");
    }
    ~CountingBench() { finish(); }
    CountingBench(const CountingBench&) = delete;
    CountingBench& operator=(const CountingBench&) = delete;

    // Reads the description, binds the driver and, with `startBus`, starts
    // the bus.
    ::testing::AssertionResult setUp(bool startBus = true) {
        if (!_bound) return ::testing::AssertionFailure() << "no driver";
        std::string errors;
        if (!_bound->readDescription(_description, &errors)) return ::testing::AssertionFailure() << errors;
        if (!_bound->configureDriver(_description) || !_bound->bind())
            return ::testing::AssertionFailure() << "the driver refused the description";
        _bound->handler()->registerUiObject(&_owner);
        _registered = true;
        if (startBus && !start()) return ::testing::AssertionFailure() << "the bus did not start";
        return ::testing::AssertionSuccess();
    }

    // As the interface item: the bus starts, then the handler hears of it
    // and the start returns once the handler took it (the handler's first
    // start commits the initial values).
    bool start() {
        if (!_bound->bus.start()) return false;
        _bound->handler()->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        return _owner.handshake.waitForFence(_owner.handshake.raiseFence(_bound->handler()));
    }
    // As the interface item: the bus stops, the plug-in is told (`pluginStop`,
    // when set), then the handler hears of it.
    void stop() {
        _bound->bus.stop();
        if (pluginStop) pluginStop();
        _bound->handler()->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    }
    std::function<void()> pluginStop;
    // As a script's commit through the interface item.
    int commit() {
        if (!_bound->bus.isStarted()) return KxCommitHandshake::NOT_STARTED;
        return _owner.handshake.commit(_bound->handler());
    }

    // Commits 1, 2, 3, ... on the counter of message `index` while `goOn`
    // answers true.
    void commitCounting(int index, Ledger& ledger, const std::function<bool()>& goOn) {
        ledger.owner = _first_owner + index;
        ICDGenericMessageField* counter = _bound->field("M" + std::to_string(index), "counter");
        ASSERT_NE(counter, nullptr);
        for (std::uint32_t value = 1; goOn(); ++value) {
            ASSERT_TRUE(counter->set(value));
            const int answer = commit();
            if (answer == 0) {
                std::error_code error;
                ledger.outputAtReturn.push_back(std::filesystem::file_size(_output, error));
                ledger.confirmed.push_back(value);
            } else if (answer == KxCommitHandshake::NOT_STARTED) {
                ++ledger.notStarted;
                // A stopped bus answers at once: no need to spin at full speed.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else {
                ++ledger.otherAnswers;
            }
        }
    }

    // Ends the bus, takes the bus UI object off the handler and destroys the
    // driver, which closes its output; then answers the output. Runs once.
    std::string finish() {
        if (_driver == nullptr) return _finished_output;
        if (_registered) _bound->handler()->unregisterUiObject(&_owner);
        _bound->release();
        _library.destroy(_driver);
        _driver = nullptr;
        _finished_output = TempFolder::read(_output);
        return _finished_output;
    }

    Drevik* handler() { return _bound->handler(); }
    BoundInterface& bound() { return *_bound; }

private:
    std::string description(const std::string& name) const {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"" + name +
                          "\" version=\"1.0\">\n  <lowlevel>\n    <config input=\"./" + name +
                          ".txt\" output=\"./" + name + ".bin\"/>\n  </lowlevel>\n  <hilevel>\n";
        for (int i = 0; i < _messages; ++i) {
            xml += "    <message name=\"M" + std::to_string(i) + "\" id=\"" + std::to_string(100 + i) +
                   "\" width=\"40\" iotype=\"tx\">\n"
                   "      <field name=\"owner\" type=\"uint\" offset=\"0\" width=\"8\" default=\"" +
                   std::to_string(_first_owner + i) +
                   "\"/>\n"
                   "      <field name=\"counter\" type=\"uint\" offset=\"8\" width=\"32\"/>\n"
                   "    </message>\n";
        }
        return xml + "  </hilevel>\n</drevik>\n";
    }

    PennarkLibrary& _library;
    std::string _output;
    int _first_owner;
    int _messages;
    GenericDriver* _driver = nullptr;
    std::unique_ptr<BoundInterface> _bound;
    std::string _description;
    FenceOwner _owner;
    bool _registered = false;
    std::string _finished_output;
};

}  // namespace counting

#endif  // COUNTINGBENCH_H
