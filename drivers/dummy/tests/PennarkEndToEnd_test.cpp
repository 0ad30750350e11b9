// The dummy replay driver behind a real interface: the library is loaded by
// path and its entry points resolved by name, as the main program does (with
// the loader of the C library rather than QLibrary, so the test also runs in
// the sanitizer builds, which have no Qt). A handler reads one of the
// description reader's fixtures, the driver reads the same file and is bound
// to the handler through a bus object and a bus UI object, and the bus runs
// on the driver's 20 ms clock.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "BoundInterface.h"
#include "PennarkLibrary.h"
#include "TempFolder.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A reader's fixture copied into the test's folder, its driver settings
// pointing at a replay file and an output file beside it.
std::string copyDescription(const TempFolder& folder, const std::string& fixture) {
    const std::string text = TempFolder::read(std::string(DREVIK_FIXTURES_DIR) + "/" + fixture);
    const std::regex config("<config[^>]*/>");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), config),
                            std::sregex_iterator()),
              1)
        << "the fixture should have one driver config element";
    return folder.write(fixture, std::regex_replace(text, config,
                                                    "<config input=\"./replay.txt\" "
                                                    "output=\"./sent.bin\"/>"));
}

// The fixture all_types.xml, bound to a Pennark driver. The replay file is
// written by each test before the driver is bound (binding opens it).
class PennarkEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.resolve());
        driver = library.create();
        ASSERT_NE(driver, nullptr);
        bound = std::make_unique<BoundInterface>(driver);
        description = copyDescription(folder, "all_types.xml");
        std::string errors;
        ASSERT_TRUE(bound->readDescription(description, &errors)) << errors;
        ASSERT_TRUE(bound->configureDriver(description));
    }
    void TearDown() override {
        if (driver && bound) finish();
        bound.reset();
    }

    // Writes the replay file, binds and starts the bus.
    void startWithRecords(const std::string& records) {
        folder.write("replay.txt", "# time tag, identifier, bytes\n" + records);
        ASSERT_TRUE(bound->bind());
        EXPECT_EQ(bound->handler()->getBusClockPeriod(), 20000u);
        ASSERT_TRUE(bound->start());
    }
    // Stops the bus and destroys the driver: its worker has ended and its
    // files are closed. The bus object must not be used afterwards, so the
    // driver's counters are kept.
    void finish() {
        EXPECT_TRUE(bound->release());
        sentByDriver = bound->bus.msgSent();
        errorsByDriver = bound->bus.msgError();
        EXPECT_EQ(library.destroy(driver), 0);
        driver = nullptr;
    }

    PennarkLibrary library;
    TempFolder folder;
    GenericDriver* driver = nullptr;
    std::unique_ptr<BoundInterface> bound;
    std::string description;
    int sentByDriver = -1;
    int errorsByDriver = -1;
};

struct Decoded {
    const char* message;
    const char* field;
    std::string value;
};

// Waits until the driver has delivered `records` records (a pass over the
// replay file and the first record again after the rewind), then checks the
// decoded values and that each listed message was received.
void expectDecoded(BoundInterface& bound, int records, const std::vector<Decoded>& rows) {
    ASSERT_TRUE(bound.waitUntil([&] { return bound.bus.msgReceived() >= records; }))
        << "received " << bound.bus.msgReceived() << ", errors " << bound.bus.msgError();
    EXPECT_EQ(bound.bus.msgError(), 0);
    for (const Decoded& r : rows) {
        SCOPED_TRACE(std::string(r.message) + "/" + r.field);
        ICDGenericMessageField* f = bound.field(r.message, r.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->get(), r.value);
        EXPECT_GE(bound.message(r.message)->getMsgReceived(), 1);
    }
    // The reception events queued so far are all delivered after a fence.
    ASSERT_TRUE(bound.fence());
    EXPECT_GE(bound.taken(ICD_EVENT_ONRECEIVEDMESSAGE), 1u);
    EXPECT_EQ(bound.handler()->getBusErrorNotitication(), "");
}

TEST_F(PennarkEndToEnd, ReplayedRecordsDecodeIntoTheirFields) {
    startWithRecords(
        // Numbers: f_long byte-swapped (01 02 03 04 is 0x01020304), f_ulong
        // 4000000000, f_long64 -7 in 32 bits, f_ulong64 999.
        "0 8 01:02:03:04:00:28:6B:EE:F9:FF:FF:FF:E7:03:00:00\n"
        // Choices: f_mode 3 (beta), f_flag clear, f_flag2 set; the reserved
        // fields take what the bus carries.
        "20000 30 23:2A:08:00\n"
        // Text, then the request message Telemetry: t_value -10.
        "40000 40 77:6F:72:6C:64:00:00:00\n"
        "60000 50 F6:FF:09:00\n");
    expectDecoded(*bound, 5,
                  {
                      {"Numbers", "f_long", "16909060"},
                      {"Numbers", "f_ulong", "4000000000"},
                      {"Numbers", "f_long64", "-7"},
                      {"Numbers", "f_ulong64", "999"},
                      {"Choices", "f_mode", "beta"},
                      {"Choices", "f_flag", "false"},
                      {"Choices", "f_flag2", "true"},
                      {"Choices", "f_reserved", "42"},
                      {"Choices", "f_reserved2", "8"},
                      // A string field reads up to its first NUL; the padding stays on the bus.
                      {"Text", "f_text", "world"},
                      {"Telemetry", "t_value", "-10"},
                  });
    finish();
}

TEST_F(PennarkEndToEnd, ReplayedRecordsDecodeIntoPeriodicTransmitMessages) {
    startWithRecords(
        // Status: f_int -42, f_uint 21 raw units of 2, f_short -5 in sign and
        // magnitude (sign in bit 6), f_ushort 4321 in BCD, then the spare gap.
        "0 16 D6:FF:15:45:21:43:00:00\n"
        // Reals: f_float 1.5 as IEEE single, f_double 50 units of 0.05,
        // f_fine 3 units of 0.5.
        "20000 20 00:00:C0:3F:32:00:00:00:03:00:00:00\n");
    expectDecoded(*bound, 3,
                  {
                      {"Status", "f_int", "-42"},
                      {"Status", "f_uint", "42"},
                      {"Status", "f_short", "-5"},
                      {"Status", "f_ushort", "4321"},
                      {"Reals", "f_float", "1.5"},
                      {"Reals", "f_double", "2.5"},
                      {"Reals", "f_fine", "1.5"},
                  });
    finish();
}

TEST_F(PennarkEndToEnd, RejectedRecordsBecomeBusErrorsOfTheHandler) {
    // An unknown identifier, then a Telemetry record one byte short.
    CaptureStderr();
    startWithRecords("0 99 01:02\n"
                     "20000 50 F6:FF:09\n");
    ASSERT_TRUE(bound->waitUntil([&] { return bound->bus.msgError() >= 2; }));
    EXPECT_EQ(bound->bus.msgReceived(), 0);
    EXPECT_EQ(bound->handler()->getBusErrorNotitication(), "Malformed Message");
    ASSERT_TRUE(bound->fence());  // the bus error events queued so far are delivered
    EXPECT_GE(bound->taken(ICD_EVENT_ONBUSERRORLOW), 1u);
    EXPECT_EQ(bound->message("Telemetry")->getMsgReceived(), 0);
    finish();
    EXPECT_NE(GetCapturedStderr().find("Error on recv: 50 ( wrong size )\n"), std::string::npos);
}

TEST_F(PennarkEndToEnd, CommittedMessagesAndPeriodicOnesGoToTheOutputFile) {
    ASSERT_EQ(bound->bus.logStart(3, folder.file("bus.log")), 0);
    startWithRecords("0 50 F6:FF:09:00\n");

    // Two aperiodic transmit messages get new values; the periodic ones
    // (Status every 5 ticks, Reals every 2) keep sending their defaults.
    ASSERT_TRUE(bound->field("Text", "f_text")->set("bye"));
    ASSERT_TRUE(bound->field("Choices", "f_mode")->set("alpha"));
    ASSERT_TRUE(bound->commit());
    EXPECT_EQ(bound->message("Text")->getMsgSent(), 1);
    EXPECT_EQ(bound->message("Choices")->getMsgSent(), 1);
    EXPECT_EQ(bound->message("Numbers")->getMsgSent(), 0);  // nothing pending: not sent
    ASSERT_TRUE(bound->waitUntil([&] { return bound->message("Status")->getMsgSent() >= 2; }));
    finish();

    const std::vector<unsigned char> text = {'b', 'y', 'e', 0, 0, 0, 0, 0};
    EXPECT_EQ(bound->message("Text")->getCommittedBytes(), text);
    // alpha (1), f_flag's default set, f_reserved 5, f_reserved2 7.
    const std::vector<unsigned char> choices = {0x11, 0x05, 0x07, 0x00};
    EXPECT_EQ(bound->message("Choices")->getCommittedBytes(), choices);

    // The output is the sent messages back to back: take it apart.
    struct Sent {
        const char* name;
        std::vector<unsigned char> bytes;
        int count = 0;
    };
    std::vector<Sent> kinds = {{"Text", text},
                               {"Choices", choices},
                               {"Status", bound->message("Status")->getCommittedBytes()},
                               {"Reals", bound->message("Reals")->getCommittedBytes()}};
    for (const Sent& k : kinds) ASSERT_FALSE(k.bytes.empty()) << k.name;
    const std::string out = TempFolder::read(folder.file("sent.bin"));
    std::size_t at = 0;
    while (at < out.size()) {
        Sent* match = nullptr;
        for (Sent& k : kinds)
            if (out.compare(at, k.bytes.size(), std::string(k.bytes.begin(), k.bytes.end())) == 0)
                match = &k;
        ASSERT_NE(match, nullptr) << "unexpected bytes at offset " << at;
        ++match->count;
        at += match->bytes.size();
    }
    EXPECT_EQ(kinds[0].count, 1);
    EXPECT_EQ(kinds[1].count, 1);
    EXPECT_EQ(kinds[2].count, bound->message("Status")->getMsgSent());
    EXPECT_EQ(kinds[3].count, bound->message("Reals")->getMsgSent());
    EXPECT_EQ(sentByDriver, kinds[0].count + kinds[1].count + kinds[2].count + kinds[3].count);
    EXPECT_EQ(errorsByDriver, 0);

    const std::string log = TempFolder::read(folder.file("bus.log"));
    EXPECT_EQ(log.rfind("#[Time] [Source] [Id]:Bytes [0..n]\n", 0), 0u) << log;
    EXPECT_NE(log.find(" [TX] [40]:62 79 65 00 00 00 00 00 \n"), std::string::npos) << log;
    EXPECT_NE(log.find(" <<RX>> [50]:F6 FF 09 00 \n"), std::string::npos) << log;
}

}  // namespace
