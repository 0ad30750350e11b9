// What reaches the replay driver's output file is what the fields show, from
// the first frame on: fields never set carry their initial values (range
// minimum, or the description's default), and a value set before the bus
// ever started goes out with the first commit after the start. A message
// faster than the bus clock goes out on every tick, and a commit that
// answers 0 is in the output, a full disk notwithstanding. Each case builds
// one interface over the replay driver (loaded by path, without Qt, so that
// ThreadSanitizer runs it too) and reads the output file back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "BoundInterface.h"
#include "FenceOwner.h"
#include "FullDiskFolder.h"
#include "KxCommitHandshake.h"
#include "PennarkLibrary.h"
#include "TempFolder.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Tx (aperiodic, 9 bytes): a trigger byte that tests commit, then fields
// never set. Beat (periodic, one frame per 20 ms tick, 2 bytes): two fields
// never set.
const char* const kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Frames" version="1.0">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Tx" id="1" width="72" iotype="tx">
      <field name="trigger" type="uint" offset="0" width="8"/>
      <field name="u_min" type="ushort" offset="8" width="16" min="10" max="1000"/>
      <field name="u_default_min" type="ushort" offset="24" width="16" min="10" max="1000" default="10"/>
      <field name="u_default" type="ushort" offset="40" width="8" min="0" max="100" default="9"/>
      <field name="s_min" type="short" offset="48" width="8" min="-5" max="5"/>
      <field name="d_scaled" type="double" offset="56" width="16" weight="0.1" min="1.5" max="100"/>
    </message>
    <message name="Beat" id="2" width="16" iotype="tx" usecperiodtime="20000">
      <field name="level" type="uint" offset="0" width="8" min="3" max="100"/>
      <field name="value" type="uint" offset="8" width="8" default="9"/>
    </message>
  </hilevel>
</drevik>
)";

// One interface over a fresh replay driver, reading kDescription from its
// own folder. The bus is not started.
class Frames {
public:
    explicit Frames(PennarkLibrary& library, const std::string& description = kDescription)
        : _library(library) {
        _driver = library.create();
        if (_driver == nullptr) return;
        bound = std::make_unique<BoundInterface>(_driver);
        _description = folder.write("frames.xml", description);
        folder.write("replay.txt", "# nothing is received\n");
    }
    ~Frames() { finish(); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    ::testing::AssertionResult setUp() {
        if (!bound) return ::testing::AssertionFailure() << "no driver";
        std::string errors;
        if (!bound->readDescription(_description, &errors)) return ::testing::AssertionFailure() << errors;
        if (!bound->configureDriver(_description) || !bound->bind())
            return ::testing::AssertionFailure() << "the driver refused the description";
        return ::testing::AssertionSuccess();
    }
    // Stops the bus and destroys the driver, which closes its output; then
    // answers the output, the bytes sent back to back. Runs once.
    std::string finish() {
        if (_driver == nullptr) return _output;
        bound->release();
        _library.destroy(_driver);
        _driver = nullptr;
        _output = TempFolder::read(folder.file("sent.bin"));
        return _output;
    }

    TempFolder folder;
    std::unique_ptr<BoundInterface> bound;

private:
    PennarkLibrary& _library;
    GenericDriver* _driver = nullptr;
    std::string _description;
    std::string _output;
};

std::vector<unsigned char> bytesOf(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return {};
    return std::vector<unsigned char>(text.begin() + from, text.begin() + from + count);
}

class PennarkSentValues : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.resolve()); }
    PennarkLibrary library;
};

// A commit of another field sends the message: every field never set is in
// the bytes as getField shows it.
TEST_F(PennarkSentValues, FieldsNeverSetGoOutAsTheyAreShown) {
    Frames frames(library);
    ASSERT_TRUE(frames.setUp());
    BoundInterface& bound = *frames.bound;
    // Stop the periodic Beat from sending: only Tx is in the output.
    bound.message("Beat")->setUsPeriodTime(0);
    ASSERT_TRUE(bound.start());
    ASSERT_TRUE(bound.field("Tx", "trigger")->set(std::string("1")));
    ASSERT_TRUE(bound.commit());
    const std::string out = frames.finish();
    ASSERT_EQ(out.size(), 9u) << "one Tx frame";

    const struct {
        const char* field;
        std::size_t offset;  // bytes
        std::vector<unsigned char> bytes;
        const char* shown;
    } rows[] = {
        {"trigger", 0, {0x01}, "1"},
        {"u_min", 1, {0x0A, 0x00}, "10"},          // range minimum, no default
        {"u_default_min", 3, {0x0A, 0x00}, "10"},  // default equal to the minimum
        {"u_default", 5, {0x09}, "9"},
        {"s_min", 6, {0xFB}, "-5"},                // signed minimum
        {"d_scaled", 7, {0x0F, 0x00}, "1.5"},      // 15 units of 0.1
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        EXPECT_EQ(bound.field("Tx", r.field)->get(), r.shown);
        EXPECT_EQ(bytesOf(out, r.offset, r.bytes.size()), r.bytes);
    }
}

// The first frame of a periodic message, on fresh interfaces, carries its
// fields' initial values (the bus clock and the start race each other).
TEST_F(PennarkSentValues, TheFirstPeriodicFrameCarriesTheInitialValues) {
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Frames frames(library);
        ASSERT_TRUE(frames.setUp());
        BoundInterface& bound = *frames.bound;
        ASSERT_TRUE(bound.start());
        ASSERT_TRUE(bound.waitUntil([&] { return bound.message("Beat")->getMsgSent() >= 1; }));
        const std::string out = frames.finish();
        EXPECT_EQ(bytesOf(out, 0, 2), (std::vector<unsigned char>{3, 9}));
    }
}

// A value set and committed while the bus has never run (the commit packs
// it, the transmit cycle finds the bus stopped) goes out with the first
// commit after the start; so does one set while the bus is stopped later on.
TEST_F(PennarkSentValues, AValueCommittedBeforeTheStartGoesOutWithTheFirstCommitAfterIt) {
    Frames frames(library);
    ASSERT_TRUE(frames.setUp());
    BoundInterface& bound = *frames.bound;
    bound.message("Beat")->setUsPeriodTime(0);
    ICDGenericMessageField* trigger = bound.field("Tx", "trigger");
    ASSERT_TRUE(trigger->set(std::string("7")));
    ASSERT_TRUE(bound.commit());
    EXPECT_EQ(bound.message("Tx")->getMsgSent(), 0);
    ASSERT_TRUE(bound.start());
    EXPECT_EQ(bound.message("Tx")->getMsgSent(), 0);  // the start itself sends nothing
    ASSERT_TRUE(bound.commit());
    EXPECT_EQ(bound.message("Tx")->getMsgSent(), 1);

    bound.stop();
    ASSERT_TRUE(trigger->set(std::string("8")));
    ASSERT_TRUE(bound.start());
    ASSERT_TRUE(bound.commit());
    EXPECT_EQ(bound.message("Tx")->getMsgSent(), 2);

    const std::string out = frames.finish();
    ASSERT_EQ(out.size(), 18u) << "two Tx frames";
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 7);
    EXPECT_EQ(static_cast<unsigned char>(out[9]), 8);
    EXPECT_EQ(bytesOf(out, 1, 2), (std::vector<unsigned char>{0x0A, 0x00}));
}

// The replay driver's clock ticks every 20 ms; Fast asks for 10 ms.
const char* const kFastDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Fast" version="1.0">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Fast" id="3" width="8" iotype="tx" usecperiodtime="10000">
      <field name="level" type="uint" offset="0" width="8"/>
    </message>
  </hilevel>
</drevik>
)";

// A period shorter than the bus clock is raised to the clock, and binding
// says so: the message goes out on every tick, so a committed value is in
// the output at the next tick or so.
TEST_F(PennarkSentValues, AMessageFasterThanTheClockGoesOutOnEveryTick) {
    Frames frames(library, kFastDescription);
    CaptureStdout();
    const bool setUp = frames.setUp();
    const std::string shown = GetCapturedStdout();
    ASSERT_TRUE(setUp);
    EXPECT_THAT(shown, ::testing::HasSubstr("[INFO] Message Fast setted as Periodic with 1 cycle "
                                            "(period 10000 us raised to the bus clock period "
                                            "20000 us)\n"));
    BoundInterface& bound = *frames.bound;
    ASSERT_TRUE(bound.start());
    ASSERT_TRUE(bound.field("Fast", "level")->set(std::string("17")));
    ASSERT_TRUE(bound.commit());
    const std::string output = frames.folder.file("sent.bin");
    EXPECT_TRUE(bound.waitUntil([&] { return TempFolder::read(output).find('\x11') != std::string::npos; }))
        << "17 never went out";
}

// Unregisters the handshake's owner before the interface goes.
class CommittingInterface {
public:
    explicit CommittingInterface(BoundInterface& bound) : _bound(bound) {
        _bound.handler()->registerUiObject(&_owner);
    }
    ~CommittingInterface() { _bound.handler()->unregisterUiObject(&_owner); }
    CommittingInterface(const CommittingInterface&) = delete;
    CommittingInterface& operator=(const CommittingInterface&) = delete;
    // As a script's commit() on a started interface.
    int commit() { return _owner.handshake.commit(_bound.handler()); }

private:
    BoundInterface& _bound;
    FenceOwner _owner;
};

// The output file is the bus: on a full disk the commit of a message that
// could not be written answers 10 and the message is not counted as sent;
// once there is room again, a commit answers 0 and its frame is in the file.
TEST_F(PennarkSentValues, OnAFullDiskACommitThatWasNotWrittenDoesNotAnswer0) {
    Frames frames(library, std::regex_replace(kDescription, std::regex("\\./sent\\.bin"), "./disk/sent.bin"));
    FullDiskFolder disk(frames.folder.file("disk"));
    SCOPED_TRACE(disk.how());
    ASSERT_TRUE(frames.setUp());  // opens the output, empty, on the disk
    BoundInterface& bound = *frames.bound;
    bound.message("Beat")->setUsPeriodTime(0);
    CommittingInterface committing(bound);
    ASSERT_TRUE(bound.start());
    ASSERT_TRUE(disk.leaveRoom(0));

    ICDGenericMessageField* trigger = bound.field("Tx", "trigger");
    ASSERT_TRUE(trigger->set(std::string("5")));
    EXPECT_EQ(committing.commit(), KxCommitHandshake::PER_FAILED_MESSAGE);
    EXPECT_EQ(bound.message("Tx")->getMsgSent(), 0);
    EXPECT_EQ(bound.message("Tx")->getMsgSendFailed(), 1);
    EXPECT_EQ(bound.bus.msgSent(), 0);
    EXPECT_EQ(bound.bus.msgError(), 1);
    EXPECT_EQ(bound.handler()->getBusErrorNotitication(), "Failed on commit messages (Tx)");
    const std::string output = frames.folder.file("disk/sent.bin");
    EXPECT_EQ(TempFolder::read(output), "");

    disk.lift();
    ASSERT_TRUE(trigger->set(std::string("6")));
    EXPECT_EQ(committing.commit(), 0);
    const std::string sent = TempFolder::read(output);
    ASSERT_EQ(sent.size(), 9u) << "one Tx frame";
    EXPECT_EQ(sent[0], 6);
}

}  // namespace
