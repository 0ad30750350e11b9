// What reaches the replay driver's output file is what the fields show, from
// the first frame on: fields never set carry their initial values (range
// minimum, or the description's default), a value set before the bus ever
// started goes out only with a commit, and every value a field holds is one
// its bits carry. A message faster than the bus clock goes out on every tick,
// and a commit that answers 0 is in the output, a full disk notwithstanding.
// Each case builds one interface over the replay driver (loaded by path,
// without Qt, so that ThreadSanitizer runs it too) and reads the output file
// back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <locale>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BoundInterface.h"
#include "FenceOwner.h"
#include "FullDiskFolder.h"
#include "ICDEvents.h"
#include "KxCommitHandshake.h"
#include "LoadedInterface.h"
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

    // Still full: refused again, and what it carried is owed.
    ASSERT_TRUE(trigger->set(std::string("6")));
    EXPECT_EQ(committing.commit(), KxCommitHandshake::PER_FAILED_MESSAGE);
    EXPECT_EQ(bound.message("Tx")->getMsgSendFailed(), 2);

    // Room again: the next commit sends the value the refused one carried,
    // with nothing set in between.
    disk.lift();
    EXPECT_EQ(committing.commit(), 0);
    const std::string sent = TempFolder::read(output);
    ASSERT_EQ(sent.size(), 9u) << "one Tx frame";
    EXPECT_EQ(sent[0], 6);
    EXPECT_EQ(trigger->get(), "6");
    EXPECT_EQ(bound.message("Tx")->getMsgSent(), 1);
    // Sent: nothing is owed any more.
    EXPECT_EQ(committing.commit(), 0);
    EXPECT_EQ(TempFolder::read(output).size(), 9u);
}

// ---------------------------------------------------------------- values on the bus

// One message of every field kind, little endian, byte unit (K), and one
// big-endian interface of double words (B, in kBigDescription). `seq`
// changes at every commit, so that each commit sends one frame.
const char* const kKindsDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Kinds" version="1.0">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="K" id="1" width="328" iotype="tx">
      <field name="seq" type="uint" offset="0" width="8"/>
      <field name="d" type="double" offset="8" width="16" weight="0.5" min="0" max="30000"/>
      <field name="ds" type="double" offset="24" width="16" weight="0.25" offsetvalue="-100" min="-120" max="100"/>
      <field name="i" type="int" offset="40" width="16" weight="2" offsetvalue="10" min="-1000" max="1000"/>
      <field name="u" type="ushort" offset="56" width="8"/>
      <field name="f" type="float" offset="64" width="32" encoding="real" min="0" max="10"/>
      <field name="fl" type="float" offset="96" width="16" weight="0.5" min="0" max="100"/>
      <field name="b" type="ushort" offset="112" width="16" encoding="bcd"/>
      <field name="sm" type="short" offset="128" width="8" encoding="sign_module" min="-63" max="63"/>
      <field name="sw" type="uint" offset="136" width="16" encoding="swapbyte"/>
      <field name="x" type="int" offset="152" width="16" encoding="=f_raw*2" min="-100" max="100"/>
      <field name="e" type="enum" offset="168" width="3">
        <values><value name="on">3</value><value name="off">5</value></values>
      </field>
      <field name="flag" type="boolean" offset="171" width="1"/>
      <field name="s" type="string" offset="176" width="24"/>
      <field name="l64" type="long64" offset="200" width="64" min="-10" max="10"/>
      <field name="dd" type="double" offset="264" width="64" encoding="real" min="-1" max="1"/>
    </message>
  </hilevel>
</drevik>
)";

const char* const kBigDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Big" version="1.0" endianness="bigendian" streamformat="dword">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="B" id="1" width="96" iotype="tx">
      <field name="w" type="uint" offset="0" width="32" weight="2" offsetvalue="10" min="10"/>
      <field name="g" type="float" offset="32" width="32" encoding="real" min="-5" max="5"/>
      <field name="k" type="double" offset="64" width="16" weight="0.5" min="0" max="100"/>
      <field name="seq" type="ushort" offset="80" width="16"/>
    </message>
  </hilevel>
</drevik>
)";

// The edges of each type (E, little endian, byte unit), and strings beside
// numeric neighbours in big-endian words (W) and bytes (Y).
const char* const kEdgesDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Edges" version="1.0">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="E" id="1" width="464" iotype="tx">
      <field name="seq" type="uint" offset="0" width="8"/>
      <field name="i32" type="int" offset="8" width="32" weight="2" offsetvalue="10"/>
      <field name="j" type="int" offset="40" width="40" offsetvalue="-1"/>
      <field name="l64o" type="long64" offset="80" width="64" offsetvalue="10"/>
      <field name="d64" type="double" offset="144" width="64" min="-1"/>
      <field name="f32" type="float" offset="208" width="32" min="-1"/>
      <field name="fr" type="float" offset="240" width="32" encoding="real" min="-1e38" max="3.4e38"/>
      <field name="dr" type="double" offset="272" width="64" encoding="real" min="-1" max="1"/>
      <field name="top" type="double" offset="336" width="32" weight="0.000001" min="0" max="4294.967295" default="4294.967295"/>
      <field name="d48" type="double" offset="368" width="48"/>
      <field name="e32" type="enum" offset="416" width="32">
        <values><value name="all">4294967295</value><value name="hi">0x80000000</value><value name="lo">1</value></values>
      </field>
      <field name="swe" type="uint" offset="448" width="16" encoding="swapbyte"/>
    </message>
  </hilevel>
</drevik>
)";

const char* const kBigWordStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Words" version="1.0" endianness="bigendian" streamformat="word">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="W" id="1" width="32" iotype="tx">
      <field name="ws" type="string" offset="0" width="8"/>
      <field name="n" type="uint" offset="8" width="8" default="170"/>
      <field name="seq" type="ushort" offset="16" width="16"/>
    </message>
  </hilevel>
</drevik>
)";

const char* const kBigByteStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Bytes" version="1.0" endianness="bigendian" streamformat="byte">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Y" id="1" width="56" iotype="tx">
      <field name="n4" type="uint" offset="34" width="4" default="9"/>
      <field name="s10" type="string" offset="38" width="10"/>
      <field name="seq" type="uint" offset="48" width="8"/>
    </message>
  </hilevel>
</drevik>
)";

// The field's bits of a frame, read on our own: little endian with byte
// units (bit n is bit n % 8 of byte n / 8), or big endian with double-word
// units (a field numbers its bits from the top of its double word).
unsigned long long bitsOf(const std::string& frame, unsigned start, unsigned width, bool bigDword) {
    unsigned long long v = 0;
    if (bigDword) {
        const unsigned word = start / 32;
        unsigned long long dword = 0;
        for (unsigned k = 0; k < 4; ++k) dword = dword << 8 | static_cast<unsigned char>(frame[word * 4 + k]);
        const unsigned long long mask = width == 64 ? ~0ULL : (1ULL << width) - 1;
        return (dword >> (32 - start % 32 - width)) & mask;
    }
    for (unsigned n = 0; n < width; ++n) {
        const unsigned pos = start + n;
        if ((static_cast<unsigned char>(frame[pos / 8]) >> (pos % 8)) & 1) v |= 1ULL << n;
    }
    return v;
}

long long signedOf(unsigned long long bits, unsigned width) {
    if (width < 64 && (bits >> (width - 1)) & 1) bits |= ~0ULL << width;
    return static_cast<long long>(bits);
}

// Numbers as the fields print them: the shortest text that reads back as
// the same value (a double of these tables never carries noise below its
// step).
std::string shown(double v) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}
std::string shownFloat(float v) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}
std::string shownInteger(long long v) { return std::to_string(v); }
// A double of `raw` steps of `weight`: fifteen significant digits when they
// are the same step (half a step rounds away from zero), else the shortest
// text of the value.
std::string shownStep(long long raw, double weight) {
    const double v = static_cast<double>(raw) * weight;
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 15).ptr;
    double x = 0;
    std::from_chars(text, end, x);
    const double q = x / weight;
    if (static_cast<long long>(q >= 0 ? q + 0.5 : q - 0.5) == raw) return std::string(text, end);
    return shown(v);
}
std::string textUpToNul(const std::string& bytes) { return std::string(bytes.c_str()); }

float floatOfBits(unsigned long long bits) {
    const auto b32 = static_cast<std::uint32_t>(bits);
    float f;
    std::memcpy(&f, &b32, sizeof f);
    return f;
}
double doubleOfBits(unsigned long long bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
unsigned long long digitsOf(unsigned long long bcd) {
    unsigned long long v = 0, scale = 1;
    for (; bcd != 0; bcd >>= 4, scale *= 10) v += (bcd & 0xF) * scale;
    return v;
}

// How each field of K and B reads from a frame, written from the
// description alone.
using Decoder = std::function<std::string(const std::string& frame)>;
Decoder decoderOf(const std::string& field) {
    auto le = [](unsigned start, unsigned width) {
        return [=](const std::string& f) { return bitsOf(f, start, width, false); };
    };
    if (field == "d") return [=](const std::string& f) { return shown(le(8, 16)(f) * 0.5); };
    if (field == "ds") return [=](const std::string& f) { return shown(signedOf(le(24, 16)(f), 16) * 0.25 - 100); };
    if (field == "i") return [=](const std::string& f) { return shownInteger(signedOf(le(40, 16)(f), 16) * 2 + 10); };
    if (field == "u") return [=](const std::string& f) { return shownInteger(le(56, 8)(f)); };
    if (field == "f") return [=](const std::string& f) { return shownFloat(floatOfBits(le(64, 32)(f))); };
    if (field == "fl") return [=](const std::string& f) { return shownFloat(static_cast<float>(le(96, 16)(f)) * 0.5f); };
    if (field == "b") return [=](const std::string& f) { return shownInteger(digitsOf(le(112, 16)(f))); };
    if (field == "sm")
        return [=](const std::string& f) {
            const unsigned long long raw = le(128, 8)(f);  // flag in bit 6, magnitude below
            return shownInteger((raw & 0x40) ? -static_cast<long long>(raw & 0x3F) : static_cast<long long>(raw & 0x3F));
        };
    if (field == "sw")
        return [=](const std::string& f) {
            const unsigned long long raw = le(136, 16)(f);
            return shownInteger(((raw & 0xFF) << 8) | (raw >> 8));
        };
    if (field == "x") return [=](const std::string& f) { return shownInteger(signedOf(le(152, 16)(f), 16) * 2); };
    if (field == "e")
        return [=](const std::string& f) {
            const unsigned long long n = le(168, 3)(f);
            return n == 3 ? std::string("on") : n == 5 ? std::string("off") : std::to_string(n);
        };
    if (field == "flag") return [=](const std::string& f) { return std::string(le(171, 1)(f) ? "true" : "false"); };
    if (field == "s") return [=](const std::string& f) { return std::string(f.substr(22, 3).c_str()); };
    if (field == "l64") return [=](const std::string& f) { return shownInteger(signedOf(le(200, 64)(f), 64)); };
    if (field == "dd") return [=](const std::string& f) { return shown(doubleOfBits(le(264, 64)(f))); };
    // E: the edges of each type.
    if (field == "i32") return [=](const std::string& f) { return shownInteger(signedOf(le(8, 32)(f), 32) * 2 + 10); };
    if (field == "j") return [=](const std::string& f) { return shownInteger(signedOf(le(40, 40)(f), 40) - 1); };
    if (field == "l64o")
        return [=](const std::string& f) { return shownInteger(static_cast<long long>(le(80, 64)(f) + 10)); };
    if (field == "d64")
        return [=](const std::string& f) { return shown(static_cast<double>(signedOf(le(144, 64)(f), 64))); };
    if (field == "f32")
        return [=](const std::string& f) { return shownFloat(static_cast<float>(signedOf(le(208, 32)(f), 32))); };
    if (field == "fr") return [=](const std::string& f) { return shownFloat(floatOfBits(le(240, 32)(f))); };
    if (field == "dr") return [=](const std::string& f) { return shown(doubleOfBits(le(272, 64)(f))); };
    if (field == "top")
        return [=](const std::string& f) { return shownStep(static_cast<long long>(le(336, 32)(f)), 0.000001); };
    if (field == "d48")
        return [=](const std::string& f) { return shown(static_cast<double>(signedOf(le(368, 48)(f), 48))); };
    if (field == "e32")
        return [=](const std::string& f) {
            const unsigned long long n = le(416, 32)(f);
            return n == 4294967295ULL ? std::string("all")
                   : n == 0x80000000ULL ? std::string("hi")
                   : n == 1             ? std::string("lo")
                                        : std::to_string(n);
        };
    if (field == "swe")
        return [=](const std::string& f) {
            const unsigned long long raw = le(448, 16)(f);
            return shownInteger(((raw & 0xFF) << 8) | (raw >> 8));
        };
    // W: a byte-wide string is the low byte of its big-endian word, its
    // neighbour the high one.
    if (field == "ws") return [](const std::string& f) { return textUpToNul(f.substr(1, 1)); };
    if (field == "n") return [](const std::string& f) { return shownInteger(static_cast<unsigned char>(f[0])); };
    // Y: a 10-bit big-endian string counts from the top of bytes 4-5 (its
    // character in the top 8 of its bits), a 4-bit neighbour from the low
    // end of byte 4.
    if (field == "s10")
        return [](const std::string& f) {
            const unsigned number = static_cast<unsigned char>(f[4]) << 8 | static_cast<unsigned char>(f[5]);
            return textUpToNul(std::string(1, static_cast<char>((number & 0x3FF) >> 2)));
        };
    if (field == "n4") return [](const std::string& f) { return shownInteger((static_cast<unsigned char>(f[4]) >> 2) & 0xF); };
    if (field == "w") return [](const std::string& f) { return shownInteger(bitsOf(f, 0, 32, true) * 2 + 10); };
    if (field == "g") return [](const std::string& f) { return shownFloat(floatOfBits(bitsOf(f, 32, 32, true))); };
    if (field == "k") return [](const std::string& f) { return shown(bitsOf(f, 64, 16, true) * 0.5); };
    return nullptr;
}

struct ValueRow {
    const char* field;
    const char* text;  // given to setField
    bool accepted;
    const char* held;  // what the field holds afterwards, and its frame carries
};

// Every kind with values on its steps, between them and beyond them (or
// beyond what the encoding carries at all). After each commit, which must
// succeed, the frame sent decodes to what getField shows.
const ValueRow kValueRows[] = {
    {"d", "12.5", true, "12.5"},         // on a step
    {"d", "12.25", true, "12.5"},        // a half: away from zero
    {"d", "5.1", true, "5"},
    {"d", "0.3", true, "0.5"},
    {"d", "40000", false, "0.5"},        // beyond the bounds
    {"ds", "-12.3", true, "-12.25"},
    {"ds", "-12.375", true, "-12.25"},   // 350.5 units above the offset: 351
    {"ds", "-100.125", true, "-100.25"}, // half a unit below it: -1
    {"ds", "-9000", false, "-100.25"},
    {"i", "12", true, "12"},
    {"i", "11", true, "10"},             // integers truncate
    {"i", "13", true, "12"},
    {"i", "-7", true, "-6"},             // toward zero
    {"i", "70000", false, "-6"},
    {"u", "255", true, "255"},
    {"u", "256", false, "255"},
    {"f", "0.1", true, "0.1"},           // the shortest text of the float
    {"f", "2.5", true, "2.5"},
    {"fl", "12.25", true, "12.5"},
    {"fl", "0.2", true, "0"},
    {"b", "1234", true, "1234"},
    {"b", "9999", true, "9999"},
    {"b", "10000", false, "9999"},       // five digits in 16 bits
    {"sm", "-63", true, "-63"},
    {"sm", "63", true, "63"},
    {"sm", "64", false, "63"},           // a magnitude beyond 6 bits
    {"sm", "-5", true, "-5"},
    {"sw", "4660", true, "4660"},
    {"sw", "128", true, "128"},
    {"x", "5", true, "20"},              // f_raw*2 both ways
    {"x", "-3", true, "-12"},
    {"e", "off", true, "off"},
    {"e", "6", true, "6"},
    {"e", "9", false, "6"},              // beyond 3 bits
    {"flag", "true", true, "true"},
    {"s", "ab", true, "ab"},
    {"s", "abcd", false, "ab"},          // beyond 3 bytes
    {"l64", "-5", true, "-5"},
    {"dd", "0.1", true, "0.1"},
    {"dd", "-0.25", true, "-0.25"},
};

const ValueRow kBigRows[] = {
    {"w", "11", true, "10"},
    {"w", "4000000001", true, "4000000000"},
    {"g", "-0.1", true, "-0.1"},
    {"k", "12.25", true, "12.5"},
    {"k", "99.9", true, "100"},
};

// At the edges of each type nothing wraps: a value whose bits would carry
// another is refused, the others are held on the step their bits carry.
const ValueRow kEdgeRows[] = {
    {"i32", "-2147483639", true, "-2147483638"},  // (raw x 2 + 10 in 64 bits)
    {"i32", "2147483647", true, "2147483646"},
    {"i32", "-2147483648", true, "-2147483648"},
    {"j", "2147483647", true, "2147483647"},    // a raw of 2^31 in 40 bits
    {"j", "-2147483648", true, "-2147483648"},
    {"l64o", "9223372036854775807", true, "9223372036854775807"},
    {"l64o", "-9223372036854775808", false, "9223372036854775807"},  // 10 below the bottom
    {"l64o", "-9223372036854775798", true, "-9223372036854775798"},
    {"d64", "9223372036854775807", true, "9223372036854774784"},  // the top raw is the top: its nearest double below 2^63
    {"d64", "9223372036854774784", true, "9223372036854774784"},
    {"d64", "-9223372036854775808", true, "-9223372036854775808"},
    {"f32", "2147483648", false, "-1"},           // 2^31 reads back negative
    {"f32", "2147483520", true, "2147483520"},
    {"f32", "-2147483648", true, "-2147483648"},
    {"fr", "3e9", true, "3e+09"},                 // an IEEE field's own range
    {"fr", "3.4e38", true, "3.4e+38"},
    {"fr", "-1e38", true, "-1e+38"},
    {"dr", "1e20", true, "1e+20"},
    {"dr", "1e300", true, "1e+300"},
    {"top", "4294.967295", true, "4294.967295"},  // the top step
    {"top", "4294.9672949", true, "4294.967295"},
    {"top", "0.0000004", true, "0"},
    {"top", "4294.967296", false, "0"},
    {"top", "0.000003", true, "3e-06"},
    {"d48", "123456789012345", true, "123456789012345"},  // every digit
    {"d48", "-140737488355328", true, "-140737488355328"},
    {"e32", "all", true, "all"},
    {"e32", "hi", true, "hi"},
    {"e32", "lo", true, "lo"},
    {"e32", "2147483648", true, "hi"},
    {"e32", "4294967296", false, "hi"},
    {"swe", "4660", true, "4660"},
    {"swe", "65535", true, "65535"},
};

const ValueRow kBigWordStringRows[] = {
    {"ws", "A", true, "A"},
    {"n", "85", true, "85"},
    {"ws", "", true, ""},
    {"ws", "Z", true, "Z"},
};

const ValueRow kBigByteStringRows[] = {
    {"s10", "A", true, "A"},
    {"n4", "5", true, "5"},
    {"s10", "z", true, "z"},
};

// Sets each row's value, commits, and answers one line per row whose frame
// or held value is not as it should be. The frames sent are then received
// by an interface of the same description, whose fields must read what the
// sending ones held.
std::vector<std::string> runValueRows(PennarkLibrary& library, const char* description, const char* message,
                                      const ValueRow* rows, std::size_t count) {
    std::vector<std::string> wrong;
    Frames frames(library, description);
    if (!frames.setUp()) return {"the interface did not load"};
    BoundInterface& bound = *frames.bound;
    ICDMessage* m = bound.message(message);
    if (!bound.start()) return {"the bus did not start"};
    std::vector<std::string> held;
    for (std::size_t r = 0; r < count; ++r) {
        ICDGenericMessageField* field = bound.field(message, rows[r].field);
        CaptureStderr();
        const bool accepted = field->set(std::string(rows[r].text));
        GetCapturedStderr();
        bound.field(message, "seq")->set(std::to_string(r + 1));
        if (!bound.commit() || m->getLastRawDataError() != ICD_RAWDATA__OK)
            wrong.push_back(std::string(rows[r].field) + " " + rows[r].text + ": the commit failed");
        if (accepted != rows[r].accepted)
            wrong.push_back(std::string(rows[r].field) + " " + rows[r].text + ": accepted " + std::to_string(accepted));
        held.push_back(field->get());
    }
    const std::string out = frames.finish();
    const std::size_t length = m->getRawData().length;
    if (out.size() != count * length) return {"frames sent: " + std::to_string(out.size() / length)};
    LoadedInterface receiver;
    const std::string received = frames.folder.write(
        "received.xml", std::regex_replace(description, std::regex("iotype=\"tx\""), "iotype=\"rx\""));
    if (!receiver.load(received)) return {"the receiving interface did not load"};
    for (std::size_t r = 0; r < count; ++r) {
        std::string frame = out.substr(r * length, length);
        const std::string decoded = decoderOf(rows[r].field)(frame);
        if (held[r] != rows[r].held || decoded != held[r])
            wrong.push_back(std::string(rows[r].field) + " " + rows[r].text + ": holds " + held[r] + ", frame carries " +
                            decoded + ", expected " + rows[r].held);
        ICDRawData bytes{reinterpret_cast<unsigned char*>(&frame[0]), frame.size(), 1, ICD_RAWDATA__OK};
        CaptureStdout();  // (an expression prints what it decodes)
        const bool taken = receiver.message(message)->unpack(bytes, false);
        GetCapturedStdout();
        const std::string read = receiver.field(message, rows[r].field)->get();
        if (!taken || read != held[r])
            wrong.push_back(std::string(rows[r].field) + " " + rows[r].text + ": holds " + held[r] +
                            ", the same bytes received read " + read);
    }
    return wrong;
}

TEST_F(PennarkSentValues, EveryValueAFieldHoldsIsTheOneItsFrameCarries) {
    EXPECT_EQ(runValueRows(library, kKindsDescription, "K", kValueRows, std::size(kValueRows)),
              std::vector<std::string>{});
    EXPECT_EQ(runValueRows(library, kBigDescription, "B", kBigRows, std::size(kBigRows)),
              std::vector<std::string>{});
}

TEST_F(PennarkSentValues, AtTheEdgesOfEachTypeTheFrameCarriesWhatTheFieldHolds) {
    EXPECT_EQ(runValueRows(library, kEdgesDescription, "E", kEdgeRows, std::size(kEdgeRows)),
              std::vector<std::string>{});
}

TEST_F(PennarkSentValues, AStringWritesOnlyItsOwnBitsBesideItsNeighbours) {
    EXPECT_EQ(runValueRows(library, kBigWordStrings, "W", kBigWordStringRows, std::size(kBigWordStringRows)),
              std::vector<std::string>{});
    EXPECT_EQ(runValueRows(library, kBigByteStrings, "Y", kBigByteStringRows, std::size(kBigByteStringRows)),
              std::vector<std::string>{});
}

// Received bits whose value a field's type cannot hold, or that its
// encoding never writes, are refused with a line naming the field; the
// field keeps its value, the others take theirs.
TEST_F(PennarkSentValues, ReceivedBitsBeyondTheTypeOrTheEncodingAreRefused) {
    TempFolder folder;
    LoadedInterface rx;
    ASSERT_TRUE(rx.load(folder.write("rx.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Rx" version="1.0">
  <hilevel>
    <message name="R" id="1" width="48" iotype="rx">
      <field name="w9" type="ushort" offset="0" width="9" weight="200"/>
      <field name="u20" type="ushort" offset="16" width="20"/>
      <field name="sm" type="short" offset="40" width="8" encoding="sign_module"/>
    </message>
  </hilevel>
</drevik>
)")));
    ICDMessage* r = rx.message("R");
    auto receive = [&](std::vector<unsigned char> bytes) {
        ICDRawData raw{bytes.data(), bytes.size(), 1, ICD_RAWDATA__OK};
        CaptureStderr();
        const bool taken = r->unpack(raw, false);
        return std::make_pair(taken, GetCapturedStderr());
    };
    // 325 steps of 200, 65280, -5 in sign and magnitude.
    EXPECT_EQ(receive({0x45, 0x01, 0x00, 0xFF, 0x00, 0x45}), std::make_pair(true, std::string()));
    // 400 steps of 200 (80000), 2^20 - 1, and the bit above the sign flag.
    EXPECT_EQ(receive({0x90, 0x01, 0xFF, 0xFF, 0x0F, 0x99}),
              std::make_pair(false, std::string("failed unpack w9 of interface 'Rx' message 'R'\n"
                                                "failed unpack u20 of interface 'Rx' message 'R'\n"
                                                "failed unpack sm of interface 'Rx' message 'R'\n")));
    EXPECT_EQ(rx.field("R", "w9")->get(), "65000");
    EXPECT_EQ(rx.field("R", "u20")->get(), "65280");
    EXPECT_EQ(rx.field("R", "sm")->get(), "-5");
    // The same failure again is counted by the interface, not told.
    EXPECT_EQ(receive({0x00, 0x00, 0x00, 0x00, 0x00, 0x80}), std::make_pair(false, std::string()));
    EXPECT_EQ(rx.field("R", "w9")->get(), "0");
}

// The description's values: u's default, m's minimum, e's first entry;
// Tick is periodic.
const char* const kInitialDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Initial" version="1.0">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Tick" id="1" width="24" iotype="tx" usecperiodtime="20000">
      <field name="u" type="ushort" offset="0" width="8" max="200" default="100"/>
      <field name="m" type="ushort" offset="8" width="8" min="10" max="200"/>
      <field name="e" type="enum" offset="16" width="3">
        <values><value name="off">5</value><value name="on">3</value></values>
      </field>
    </message>
  </hilevel>
</drevik>
)";

// A revert before the first start gives the fields their initial values
// back, and the first frames carry them.
TEST_F(PennarkSentValues, ARevertBeforeTheFirstStartKeepsTheInitialValues) {
    Frames frames(library, kInitialDescription);
    ASSERT_TRUE(frames.setUp());
    BoundInterface& bound = *frames.bound;
    ASSERT_TRUE(bound.field("Tick", "u")->set(std::string("50")));
    ASSERT_TRUE(bound.field("Tick", "e")->set(std::string("on")));
    bound.handler()->raiseICDEvent(ICD_EVENT_REVERTCHANGES);
    ASSERT_TRUE(bound.fence());
    EXPECT_EQ(bound.field("Tick", "u")->get(), "100");
    EXPECT_EQ(bound.field("Tick", "m")->get(), "10");
    EXPECT_EQ(bound.field("Tick", "e")->get(), "off");
    ASSERT_TRUE(bound.start());
    ASSERT_TRUE(bound.waitUntil([&] { return bound.message("Tick")->getMsgSent() >= 1; }));
    const std::string out = frames.finish();
    EXPECT_EQ(bytesOf(out, 0, 3), (std::vector<unsigned char>{100, 10, 5}));
}

// A value set before the first start and never committed stays pending:
// the periodic frames carry the initial value until a commit, then the
// value. The same in every run, whatever the start and the clock do.
TEST_F(PennarkSentValues, AValueSetBeforeTheFirstStartGoesOutOnlyWithACommit) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Frames frames(library, kInitialDescription);
        ASSERT_TRUE(frames.setUp());
        BoundInterface& bound = *frames.bound;
        ICDMessage* tick = bound.message("Tick");
        ICDGenericMessageField* u = bound.field("Tick", "u");
        ASSERT_TRUE(u->set(std::string("77")));
        ASSERT_TRUE(bound.start());
        EXPECT_TRUE(u->hasPendingChanges());
        ASSERT_TRUE(bound.waitUntil([&] { return tick->getMsgSent() >= 2; }));
        const int beforeCommit = tick->getMsgSent();
        ASSERT_TRUE(bound.commit());
        EXPECT_FALSE(u->hasPendingChanges());
        const int afterCommit = tick->getMsgSent();
        ASSERT_TRUE(bound.waitUntil([&] { return tick->getMsgSent() >= afterCommit + 2; }));
        const std::string out = frames.finish();
        ASSERT_GE(out.size(), 3u * (afterCommit + 2));
        for (int n = 0; n < beforeCommit; ++n) EXPECT_EQ(static_cast<unsigned char>(out[3 * n]), 100) << "frame " << n;
        for (int n = afterCommit; n < afterCommit + 2; ++n)
            EXPECT_EQ(static_cast<unsigned char>(out[3 * n]), 77) << "frame " << n;
    }
}

// A commit that cannot pack one field (a string too long for its width of
// 0 bits) fails as a whole and keeps every pending value of the message;
// mended, the next commit sends them.
TEST_F(PennarkSentValues, ACommitThatFailsKeepsEveryPendingValue) {
    const char* const description = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Bad" version="1.0">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="M" id="1" width="8" iotype="tx">
      <field name="name" type="string" offset="0" width="0"/>
      <field name="b" type="uint" offset="0" width="8" min="2"/>
    </message>
  </hilevel>
</drevik>
)";
    Frames frames(library, description);
    ASSERT_TRUE(frames.setUp());
    BoundInterface& bound = *frames.bound;
    ICDMessage* m = bound.message("M");
    ICDGenericMessageField* name = bound.field("M", "name");
    ICDGenericMessageField* b = bound.field("M", "b");
    ASSERT_TRUE(bound.start());
    ASSERT_TRUE(name->set(std::string("abc")));
    ASSERT_TRUE(b->set(std::string("7")));
    CaptureStderr();
    ASSERT_TRUE(bound.commit());
    GetCapturedStderr();
    EXPECT_EQ(m->getLastRawDataError(), ICD_RAWDATA__PACK_FAILED);  // the interface's commit answers 10
    EXPECT_EQ(b->get(), "7");
    EXPECT_TRUE(b->hasPendingChanges());
    EXPECT_TRUE(name->hasPendingChanges());
    EXPECT_EQ(m->getMsgSent(), 0);

    ASSERT_TRUE(name->set(std::string("")));
    ASSERT_TRUE(bound.commit());
    EXPECT_EQ(m->getLastRawDataError(), ICD_RAWDATA__OK);
    EXPECT_FALSE(b->hasPendingChanges());
    EXPECT_EQ(frames.finish(), std::string(1, '\x07'));
}

}  // namespace
