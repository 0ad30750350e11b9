// The dummy driver against a recording fake equipment: replay, record faults,
// byte orders, sending, bus log, a full disk, the clock's schedule and
// destruction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DummyTestSupport.h"
#include "DummyTickSchedule.h"
#include "FullDiskFolder.h"
#include "HeldLogNames.h"
#include "ReservedLogFiles.h"

namespace {

using namespace dummytest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The files of the run an output may name though another interface reads
// them: that interface's input, by its name or through a link, and its
// description.
struct ReadFileRow {
    const char* what;
    const char* output;  // the output's attribute text
    const char* file;    // the file it names
};
const ReadFileRow kReadFiles[] = {
    {"an input", "./rec.txt", "rec.txt"},
    {"an input through a symbolic link", "./link.txt", "rec.txt"},
    {"a description", "./reader.xml", "reader.xml"},
};

// A folder with a recording, a link to it, a description replaying it
// (reader) and one whose output names the row's file (writer); kept is that
// file's text before anything runs.
struct ReaderAndWriter {
    explicit ReaderAndWriter(const ReadFileRow& row) {
        d.write("rec.txt", "1 5 01\n1 6 02\n");
        std::filesystem::create_symlink(d.path("rec.txt"), d.path("link.txt"));
        reader = d.write("reader.xml", description(R"(input="./rec.txt")"));
        kept = readFile(d.path(row.file));
        writer = d.write("writer.xml", description(std::string(R"(output=")") + row.output + "\""));
    }
    TempDir d;
    std::string reader, writer, kept;
};

class DummyDriverTest : public ::testing::Test {
protected:
    // Describes an interface whose input file beside the description holds
    // `records`, loads it into the driver and registers the equipment.
    void load(const std::string& records, const std::string& rootAttributes = "") {
        dir.write("in.txt", records);
        const std::string file = dir.write(
            "desc.xml", description(R"(input="./in.txt" output="./out.bin")", rootAttributes));
        ASSERT_EQ(driver->LoadICDXML(file, &equipment), 0);
        ASSERT_TRUE(driver->RegisterToBus(&equipment));
    }

    // Runs the bus for exactly `ticks` ticks; the worker is idle afterwards.
    void runTicks(int ticks) {
        equipment.stopBusAfterTicks(driver.get(), ticks);
        ASSERT_TRUE(driver->Start());
        ASSERT_TRUE(equipment.waitForTicks(ticks)) << "the bus clock did not tick";
    }

    TempDir dir;
    RecordingEquipment equipment;  // outlives the driver, which calls it
    DriverPtr driver = makeDriver();
};

TEST_F(DummyDriverTest, ReplaysOneRecordPerTickInOrderAndStartsAgainAtTheEnd) {
    load("# recorded on the bench\n#second comment line\n"
         "100 5 01:02\n"
         "200 6 0a:FF:3\n");
    runTicks(5);
    EXPECT_THAT(equipment.events(),
                ElementsAre("rx 5: 01 02", "clock", "rx 6: 0A FF 03", "clock",  //
                            "rx 5: 01 02", "clock", "rx 6: 0A FF 03", "clock",  //
                            "rx 5: 01 02", "clock"));
    EXPECT_EQ(driver->MessageRead(), 5);
    EXPECT_EQ(driver->MessageError(), 0);
}

TEST_F(DummyDriverTest, ShowsTheBytesOfEachDeliveredRecord) {
    load("1 5 0a:ff:7\n");
    testing::internal::CaptureStdout();
    runTicks(1);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_THAT(shown, ::testing::HasSubstr("0A FF 07 \n")) << shown;
}

struct RecordCase {
    const char* name;
    const char* records;
    int ticks;
    std::vector<std::string> events;  // without the clock ticks
    int errors;
    int read;
};

// Test names show the case name, not its bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class DummyDriverRecords : public DummyDriverTest,
                           public ::testing::WithParamInterface<RecordCase> {};

TEST_P(DummyDriverRecords, DeliversOrCountsTheFault) {
    const RecordCase& c = GetParam();
    equipment.rejectId(99);
    load(c.records);
    runTicks(c.ticks);
    EXPECT_THAT(equipment.eventsWithoutClock(), ElementsAreArray(c.events));
    EXPECT_EQ(driver->MessageError(), c.errors);
    EXPECT_EQ(driver->MessageRead(), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Records, DummyDriverRecords,
    ::testing::Values(
        RecordCase{"CommentAfterTheFirstRecordIsAWrongLine", "1 5 01\n# later\n", 2,
                   {"rx 5: 01"}, 1, 1},
        RecordCase{"TooFewFields", "1 5\n", 1, {}, 1, 0},
        RecordCase{"EmptyLine", "1 5 01\n\n", 2, {"rx 5: 01"}, 1, 1},
        RecordCase{"NoBytes", "1 5 :::\n", 1, {"error 2 Wrong Size On Message"}, 1, 0},
        RecordCase{"RejectedByTheEquipment", "1 99 01:02\n", 1,
                   {"rx 99: 01 02", "error 1 Malformed Message"}, 1, 0},
        RecordCase{"EmptyTokensSkipped", "1 5 :01::02:\n", 1, {"rx 5: 01 02"}, 0, 1},
        RecordCase{"OneHexDigitIsAByte", "1 5 a:7\n", 1, {"rx 5: 0A 07"}, 0, 1},
        RecordCase{"TokensThatAreNoBytesMakeAWrongLine", "1 5 zz:1G:abc:7\n2 6 07\n", 2,
                   {"rx 6: 07"}, 1, 1},
        RecordCase{"IdentifierBeyond32BitsIsAWrongLine", "0 4294967298 2B:FC\n", 1, {}, 1, 0},
        RecordCase{"WordAfterTheBytesIsAWrongLine", "0 2 2B:FC junk\n", 1, {}, 1, 0},
        RecordCase{"CommentsOnlyDeliverNothing", "# a\n# b\n", 2, {}, 0, 0},
        RecordCase{"EmptyFileDeliversNothing", "", 2, {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that is not a record (here a NUL at its start after a long line,
// and one inside a record) is an error on its tick, told once with its
// number; the replay goes on with the next line.
TEST_F(DummyDriverTest, LinesThatAreNoRecordsAreCountedOnTheirTickAndToldOnce) {
    load(std::string("# recorded\n"
                     "1 5 01\n"
                     "1 6 00:11:22:33:44:55:66:77\n"
                     "\0 7 02\n"
                     "1 8 03\0 04\n"
                     "1 9 04\n",
                     71));
    testing::internal::CaptureStderr();
    runTicks(10);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_THAT(equipment.eventsWithoutClock(),
                ElementsAre("rx 5: 01", "rx 6: 00 11 22 33 44 55 66 77", "rx 9: 04",  //
                            "rx 5: 01", "rx 6: 00 11 22 33 44 55 66 77", "rx 9: 04"));
    EXPECT_EQ(driver->MessageRead(), 6);
    EXPECT_EQ(driver->MessageError(), 4);
    const std::string input = dir.path("in.txt");
    EXPECT_EQ(told, "DummyDriver:: line 4 of " + input + " is not a record; counted as an error\n"
                    "DummyDriver:: line 5 of " + input + " is not a record; counted as an error\n");
}

// The byte text of `count` bytes 00, 01, ... (modulo 256), and the bytes as
// the equipment records them.
std::pair<std::string, std::string> byteRun(int count) {
    std::string text, shown;
    for (int i = 0; i < count; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", i & 0xFF);
        text += (i ? ":" : "") + std::string(hex);
        shown += " " + std::string(hex);
    }
    return {text, shown};
}

// A line longer than any read buffer is one record, also after the rewind.
TEST_F(DummyDriverTest, LongRecordIsReplayedWhole) {
    const auto [text, shown] = byteRun(600);  // 1,799 characters
    load("1 5 " + text + "\n2 6 0a\n");
    runTicks(3);
    EXPECT_THAT(equipment.eventsWithoutClock(), ElementsAre("rx 5:" + shown, "rx 6: 0A", "rx 5:" + shown));
    EXPECT_EQ(driver->MessageRead(), 3);
    EXPECT_EQ(driver->MessageError(), 0);
}

// The equipment takes 16-bit lengths: a longer record has a wrong size, it
// is not cut.
TEST_F(DummyDriverTest, RecordLongerThanALengthCarriesHasAWrongSize) {
    load("1 5 " + byteRun(65536).first + "\n2 6 0a\n");
    runTicks(2);
    EXPECT_THAT(equipment.eventsWithoutClock(),
                ElementsAre("error 2 Wrong Size On Message", "rx 6: 0A"));
    EXPECT_EQ(driver->MessageError(), 1);
}

struct ByteOrderCase {
    const char* name;
    const char* rootAttributes;
    const char* delivered;
};

// Test names show the case name, not its bytes.
void PrintTo(const ByteOrderCase& c, std::ostream* os) { *os << c.name; }

class DummyDriverByteOrder : public DummyDriverTest,
                             public ::testing::WithParamInterface<ByteOrderCase> {};

TEST_P(DummyDriverByteOrder, SwapsWholeBlocksOnly) {
    load("1 7 01:02:03:04:05\n", GetParam().rootAttributes);
    runTicks(1);
    EXPECT_THAT(equipment.eventsWithoutClock(), ElementsAre(GetParam().delivered));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, DummyDriverByteOrder,
    ::testing::Values(ByteOrderCase{"None", "", "rx 7: 01 02 03 04 05"},
                      ByteOrderCase{"OtherWord", R"(endianness="littleendian")",
                                    "rx 7: 01 02 03 04 05"},
                      ByteOrderCase{"Big16", R"(endianness="bigendian16")",
                                    "rx 7: 02 01 04 03 05"},
                      ByteOrderCase{"Big32", R"(Endianness="BIGENDIAN32")",
                                    "rx 7: 04 03 02 01 05"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DummyDriverTest, InputNameWithBackslashesIsOpenedWithSlashes) {
    dir.write("sub/in.txt", "1 3 42\n");
    const std::string file = dir.write("desc.xml", description(R"(input=".\sub\in.txt")"));
    ASSERT_EQ(driver->LoadICDXML(file, &equipment), 0);
    ASSERT_TRUE(driver->RegisterToBus(&equipment));
    runTicks(1);
    EXPECT_THAT(equipment.eventsWithoutClock(), ElementsAre("rx 3: 42"));
    // The output defaults to out.txt beside the description.
    EXPECT_TRUE(std::filesystem::exists(dir.path("out.txt")));
}

TEST_F(DummyDriverTest, SendWritesExactBytesBetweenSuspendAndResume) {
    load("");
    unsigned char first[] = {0x01, 0x02, 0x00};
    unsigned char second[] = {0xAA};
    unsigned char third[] = {0x10, 0x20};
    EXPECT_TRUE(driver->Send(10, first, sizeof first, -1));
    EXPECT_TRUE(driver->Send(11, second, sizeof second, 0));
    EXPECT_TRUE(driver->Send(12, third, sizeof third, 1));
    EXPECT_TRUE(driver->Send(13, nullptr, 0, -1));  // a request message

    EXPECT_THAT(equipment.events(),
                ElementsAre("state 2", "state 0",                             //
                            "state 2", "error 1 ERROR injected", "state 0",  //
                            "state 2", "error 1 ERROR injected", "state 0",  //
                            "state 2", "state 0"));
    EXPECT_EQ(readFile(dir.path("out.bin")), std::string("\x01\x02\x00\xAA\x10\x20", 6));
    EXPECT_EQ(driver->MessageSent(), 2);
    EXPECT_EQ(driver->MessageError(), 2);
}

TEST_F(DummyDriverTest, RegisteringAgainEmptiesTheOutput) {
    load("");
    unsigned char bytes[] = {0x55};
    driver->Send(1, bytes, 1, -1);
    ASSERT_TRUE(driver->RegisterToBus(&equipment));
    driver->Send(2, bytes, 1, -1);
    EXPECT_EQ(readFile(dir.path("out.bin")), "\x55");
}

TEST_F(DummyDriverTest, OutputThatCannotBeOpenedFailsRegistrationButSendsAreCounted) {
    const std::string file =
        dir.write("desc.xml", description(R"(output="./no/such/folder/out.bin")"));
    ASSERT_EQ(driver->LoadICDXML(file, &equipment), 0);
    EXPECT_FALSE(driver->RegisterToBus(&equipment));
    ASSERT_EQ(driver->StartLog(0, dir.path("bus.log")), 0);
    unsigned char bytes[] = {0x01};
    EXPECT_TRUE(driver->Send(4, bytes, 1, -1));
    EXPECT_EQ(driver->MessageSent(), 1);
    driver->StopLog();
    EXPECT_EQ(readLines(dir.path("bus.log")).size(), 2u);
}

// Opened for writing, the output would empty the file it names: the replayed
// input or the description itself, whatever name leads to it.
TEST_F(DummyDriverTest, OutputThatIsTheInputOrTheDescriptionIsRefusedAndLeftAlone) {
    const struct {
        const char* what;
        const char* output;
    } rows[] = {
        {"the input by another name", "./sub/../in.txt"},
        {"the description", "./desc.xml"},
        {"a hard link to the input", "./link.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir d;
        const std::string input = d.write("in.txt", "1 5 01\n");
        d.write("sub/keep.txt", "");
        std::filesystem::create_hard_link(input, d.path("link.txt"));
        const std::string desc = d.write(
            "desc.xml", description(std::string(R"(input="./in.txt" output=")") + row.output + "\""));
        const std::string descText = readFile(desc);
        DriverPtr other = makeDriver();
        ASSERT_EQ(other->LoadICDXML(desc, &equipment), 0);

        testing::internal::CaptureStderr();
        EXPECT_FALSE(other->RegisterToBus(&equipment));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DummyDriver:: output " + d.folder() + (row.output + 2) +
                      " is the input or the description file; not opened\n");
        unsigned char bytes[] = {0xEE};
        EXPECT_TRUE(other->Send(1, bytes, 1, -1));  // counted, written nowhere
        other.reset();
        EXPECT_EQ(readFile(input), "1 5 01\n");
        EXPECT_EQ(readFile(desc), descText);
    }
}

// Two interfaces whose descriptions name one output file, under any name:
// the second is refused and told, and the first one's output stays whole.
// Once the first has gone, the file is free again.
TEST_F(DummyDriverTest, AnOutputAnotherDriverWritesIsRefusedAndKeptWhole) {
    const struct {
        const char* what;
        const char* output;
    } rows[] = {
        {"the same name", "./out.bin"},
        {"another name", "./sub/../out.bin"},
        {"a hard link", "./link.bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir d;
        d.write("sub/keep.txt", "");
        const std::string first = d.write("first.xml", description(R"(output="./out.bin")"));
        const std::string second =
            d.write("second.xml", description(std::string(R"(output=")") + row.output + "\""));
        DriverPtr writer = makeDriver();
        ASSERT_EQ(writer->LoadICDXML(first, &equipment), 0);
        ASSERT_TRUE(writer->RegisterToBus(&equipment));
        unsigned char bytes[] = {0x01, 0x02};
        ASSERT_TRUE(writer->Send(1, bytes, sizeof bytes, -1));
        std::filesystem::create_hard_link(d.path("out.bin"), d.path("link.bin"));

        DriverPtr other = makeDriver();
        ASSERT_EQ(other->LoadICDXML(second, &equipment), 0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(other->RegisterToBus(&equipment));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DummyDriver:: output " + d.folder() + (row.output + 2) +
                      " not opened: another interface writes it already\n");
        unsigned char more[] = {0xEE};
        EXPECT_TRUE(other->Send(2, more, 1, -1));  // counted, written nowhere
        ASSERT_TRUE(writer->Send(3, bytes, 1, -1));
        EXPECT_EQ(readFile(d.path("out.bin")), "\x01\x02\x01");

        writer.reset();
        EXPECT_TRUE(other->RegisterToBus(&equipment));
    }
}

// Another interface of the run reads the file an output names (its input,
// its description), by any name: the output is refused, told, and the file
// stays whole. An input that another interface writes is not replayed.
TEST_F(DummyDriverTest, AnOutputThatAnotherInterfaceReadsIsRefusedAndKeptWhole) {
    for (const ReadFileRow& row : kReadFiles) {
        SCOPED_TRACE(row.what);
        ReaderAndWriter files(row);
        TempDir& d = files.d;
        const std::string& reader = files.reader;
        const std::string& kept = files.kept;
        const std::string& writer = files.writer;
        DriverPtr replaying = makeDriver();
        ASSERT_EQ(replaying->LoadICDXML(reader, &equipment), 0);
        ASSERT_TRUE(replaying->RegisterToBus(&equipment));

        DriverPtr other = makeDriver();
        ASSERT_EQ(other->LoadICDXML(writer, &equipment), 0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(other->RegisterToBus(&equipment));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DummyDriver:: output " + d.folder() + (row.output + 2) +
                      " not opened: this run reads it (an input, a description, the session or its automations)\n");
        unsigned char bytes[] = {0xEE};
        EXPECT_TRUE(other->Send(1, bytes, 1, -1));  // counted, written nowhere
        EXPECT_EQ(readFile(d.path(row.file)), kept);

        replaying.reset();
        EXPECT_TRUE(other->RegisterToBus(&equipment));
    }
}

// The same, the interface that reads the file built after the one whose
// output names it: that output has not written yet, leaves the file whole
// to the reader, is told, and writes nothing from then on.
TEST_F(DummyDriverTest, AnOutputBuiltBeforeTheInterfaceThatReadsItLeavesTheFileWhole) {
    for (const ReadFileRow& row : kReadFiles) {
        SCOPED_TRACE(row.what);
        ReaderAndWriter files(row);
        TempDir& d = files.d;
        const std::string& reader = files.reader;
        const std::string& kept = files.kept;
        const std::string& writer = files.writer;
        RecordingEquipment writerEquipment;
        DriverPtr writing = makeDriver();
        ASSERT_EQ(writing->LoadICDXML(writer, &writerEquipment), 0);
        ASSERT_TRUE(writing->RegisterToBus(&writerEquipment));
        EXPECT_EQ(readFile(d.path(row.file)), kept);

        RecordingEquipment readerEquipment;
        DriverPtr replaying = makeDriver();
        testing::internal::CaptureStderr();
        ASSERT_EQ(replaying->LoadICDXML(reader, &readerEquipment), 0);
        EXPECT_TRUE(replaying->RegisterToBus(&readerEquipment));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "DummyDriver:: output " + d.folder() + (row.output + 2) +
                            " not opened: another interface reads it\n");
        unsigned char bytes[] = {0xEE};
        EXPECT_TRUE(writing->Send(1, bytes, 1, -1));  // counted, written nowhere
        writing.reset();
        EXPECT_EQ(readFile(d.path(row.file)), kept);

        readerEquipment.stopBusAfterTicks(replaying.get(), 2);
        ASSERT_TRUE(replaying->Start());
        ASSERT_TRUE(readerEquipment.waitForTicks(2));
        EXPECT_THAT(readerEquipment.eventsWithoutClock(), ElementsAre("rx 5: 01", "rx 6: 02"));
    }
}

// An output that sent nothing is still emptied when it is closed.
TEST_F(DummyDriverTest, AnOutputThatSentNothingIsLeftEmpty) {
    load("");
    driver.reset();
    EXPECT_EQ(readFile(dir.path("out.bin")), "");
}

TEST_F(DummyDriverTest, AnInputThatAnotherInterfaceWritesIsNotReplayed) {
    const std::string writer = dir.write("writer.xml", description(R"(output="./rec.txt")"));
    RecordingEquipment writerEquipment;
    DriverPtr writing = makeDriver();
    ASSERT_EQ(writing->LoadICDXML(writer, &writerEquipment), 0);
    ASSERT_TRUE(writing->RegisterToBus(&writerEquipment));
    unsigned char bytes[] = {'1', ' ', '5', ' ', '0', '1', '\n'};
    ASSERT_TRUE(writing->Send(1, bytes, sizeof bytes, -1));

    const std::string reader = dir.write("reader.xml", description(R"(input="./rec.txt")"));
    ASSERT_EQ(driver->LoadICDXML(reader, &equipment), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(driver->RegisterToBus(&equipment));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DummyDriver:: input " + dir.path("rec.txt") +
                  " not replayed: another interface writes it\n");
    runTicks(2);
    EXPECT_THAT(equipment.eventsWithoutClock(), ElementsAre());
}

// A process that holds a file under an advisory lock until told to end, as
// another run holds the files it reads (shared) or writes (exclusive).
class LockingProcess {
public:
    LockingProcess(const std::string& path, int operation) {
        int ready[2], end[2];
        if (::pipe(ready) != 0 || ::pipe(end) != 0) return;
        _pid = ::fork();
        if (_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
            const char locked = fd >= 0 && ::flock(fd, operation) == 0 ? 'y' : 'n';
            if (::write(ready[1], &locked, 1) != 1) _exit(1);
            // Another child may hold this pipe's writing end too: the
            // parent writes a byte instead of closing it.
            char ignored;
            while (::read(end[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        _end = end[1];
        char locked = 'n';
        _locked = ::read(ready[0], &locked, 1) == 1 && locked == 'y';
        ::close(ready[0]);
    }
    ~LockingProcess() { finish(); }
    void finish() {
        if (_end >= 0 && ::write(_end, "x", 1) == 1) {
        }
        if (_end >= 0) ::close(_end);
        _end = -1;
        if (_pid > 0) ::waitpid(_pid, nullptr, 0);
        _pid = -1;
    }
    bool locked() const { return _locked; }
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = -1;
    int _end = -1;
    bool _locked = false;
};

// Another run writes the output (an exclusive lock), or reads it (a shared
// one): the file is refused, named with that run, and left as it is; once
// that run has ended the file is this run's. A bus log is only ever made
// new: a name another run's file holds is passed over for the next one.
TEST_F(DummyDriverTest, AFileAnotherRunReadsOrWritesIsRefusedAndNamesThatRun) {
    const struct {
        const char* what;
        int operation;
    } rows[] = {{"another run writes it", LOCK_EX}, {"another run reads it", LOCK_SH}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir d;
        d.write("sent.bin", "other run");
        d.write("bus.log", "other log");
        const std::string desc = d.write("desc.xml", description(R"(output="./sent.bin")"));
        DriverPtr other = makeDriver();
        ASSERT_EQ(other->LoadICDXML(desc, &equipment), 0);
        LockingProcess sent(d.path("sent.bin"), row.operation);
        LockingProcess log(d.path("bus.log"), row.operation);
        ASSERT_TRUE(sent.locked() && log.locked());

        testing::internal::CaptureStderr();
        EXPECT_FALSE(other->RegisterToBus(&equipment));
        EXPECT_EQ(other->StartLog(0, d.path("bus.log")), 0);
        other->StopLog();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DummyDriver:: output " + d.path("sent.bin") + " not opened: process " +
                      std::to_string(sent.pid()) + " reads or writes it\n");
        EXPECT_EQ(readFile(d.path("sent.bin")), "other run");
        EXPECT_EQ(readFile(d.path("bus.log")), "other log");
        EXPECT_EQ(readFile(d.path("bus_2.log")).rfind("#[Time]", 0), 0u);  // this run's log

        sent.finish();
        log.finish();
        EXPECT_TRUE(other->RegisterToBus(&equipment));
        // Emptied before this run writes to it.
        unsigned char bytes[] = {0x42};
        EXPECT_TRUE(other->Send(1, bytes, 1, -1));
        EXPECT_EQ(readFile(d.path("sent.bin")), "\x42");
    }
}

TEST_F(DummyDriverTest, NullEquipmentIsRefused) {
    EXPECT_FALSE(driver->RegisterToBus(nullptr));
}

TEST_F(DummyDriverTest, FixedAnswers) {
    EXPECT_EQ(driver->GetVersion(), "1.1.0");
    EXPECT_EQ(driver->GetClockPeriod(), 20000u);
    EXPECT_THAT(driver->GetErrorInjectionList(), ElementsAre("DUMMY ERROR 0", "DUMMY ERROR 1"));
    EXPECT_FALSE(driver->setAsMasterTimeTag());
    EXPECT_FALSE(driver->IsStarted());
    EXPECT_TRUE(driver->Start());
    EXPECT_TRUE(driver->IsStarted());
    EXPECT_TRUE(driver->Stop());
    EXPECT_FALSE(driver->IsStarted());
}

// ---- bus log -------------------------------------------------------------------

const std::string kTime = R"(^ *\d+\.\d{6} )";

// Log lines without their time column; checks that column on the way.
std::vector<std::string> logEntries(const std::vector<std::string>& lines) {
    std::vector<std::string> entries;
    double previous = 0;
    const std::regex time(kTime);
    for (const auto& line : lines) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, time)) << line;
        const double ms = std::stod(m.str());
        EXPECT_GE(ms, previous) << line;
        previous = ms;
        entries.push_back(m.suffix());
    }
    return entries;
}

// The entries of a log file after its header line.
std::vector<std::string> logFileEntries(const std::string& path) {
    const auto lines = readLines(path);
    if (lines.empty()) {
        ADD_FAILURE() << path << " is empty";
        return {};
    }
    EXPECT_EQ(lines[0], "#[Time] [Source] [Id]:Bytes [0..n]");
    return logEntries({lines.begin() + 1, lines.end()});
}

struct LogCase {
    int level;
    std::vector<std::string> entries;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << "level " << c.level; }

class DummyDriverLog : public DummyDriverTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(DummyDriverLog, WritesHeaderAndOneLinePerEvent) {
    load("1 5 01:02\n2 6 01:02\n3 7 :\n4 8 0a\n");
    ASSERT_EQ(driver->StartLog(GetParam().level, dir.path("bus.log")), 0);
    runTicks(4);
    unsigned char bytes[] = {0xFE, 0x01};
    driver->Send(9, bytes, sizeof bytes, -1);
    driver->Send(4, bytes, 0, -1);
    driver->Send(3, nullptr, 0, 0);
    driver->StopLog();

    EXPECT_THAT(logFileEntries(dir.path("bus.log")), ElementsAreArray(GetParam().entries));
}

// A record whose byte text repeats the previous record's is logged only at
// level 3.
INSTANTIATE_TEST_SUITE_P(
    Levels, DummyDriverLog,
    ::testing::Values(LogCase{0,
                              {"<<RX>> [5]:01 02 ", "<<ER>>", "<<RX>> [8]:0A ",
                               "[TX] [9]:FE 01 ", "[TX] [4]:", "[TX]"}},
                      LogCase{3,
                              {"<<RX>> [5]:01 02 ", "<<RX>> [6]:01 02 ", "<<ER>>",
                               "<<RX>> [8]:0A ", "[TX] [9]:FE 01 ", "[TX] [4]:", "[TX]"}}),
    [](const auto& info) { return "Level" + std::to_string(info.param.level); });

// Identifiers are unsigned 32-bit numbers, in the log too.
TEST_F(DummyDriverTest, IdentifiersFromTwoToTheThirtyFirstOnAreLoggedUnsigned) {
    load("1 2147483648 01\n2 4294967295 02\n");
    ASSERT_EQ(driver->StartLog(3, dir.path("bus.log")), 0);
    runTicks(2);
    unsigned char bytes[] = {0x11};
    driver->Send(-1, bytes, 1, -1);
    driver->Send(static_cast<int>(0x80000000u), bytes, 1, -1);
    driver->StopLog();
    EXPECT_THAT(logFileEntries(dir.path("bus.log")),
                ElementsAre("<<RX>> [2147483648]:01 ", "<<RX>> [4294967295]:02 ", "[TX] [4294967295]:11 ",
                            "[TX] [2147483648]:11 "));
}

TEST_F(DummyDriverTest, StartLogEdges) {
    EXPECT_EQ(driver->StartLog(3, ""), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver->StartLog(3, dir.path("no/such/folder/bus.log")), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DummyDriver:: bus log " + dir.path("no/such/folder/bus.log") +
                  " not opened: No such file or directory\n");
    driver->StopLog();  // harmless without a log

    unsigned char bytes[] = {0x11};
    ASSERT_EQ(driver->StartLog(0, dir.path("a.log")), 0);
    driver->Send(1, bytes, 1, -1);
    ASSERT_EQ(driver->StartLog(0, dir.path("b.log")), 0);  // closes a.log
    driver->Send(2, bytes, 1, -1);
    driver->StopLog();
    EXPECT_THAT(logFileEntries(dir.path("a.log")), ElementsAre("[TX] [1]:11 "));
    EXPECT_THAT(logFileEntries(dir.path("b.log")), ElementsAre("[TX] [2]:11 "));
}

// ---- a full disk -----------------------------------------------------------------

std::string txEntry(int id, std::size_t size) {
    std::string entry = "[TX] [" + std::to_string(id) + "]:";
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", id & 0xFF);
    for (std::size_t i = 0; i < size; ++i) entry += hex;
    return entry;
}

// The output is the bus: a message that cannot be written whole is not sent
// (false, an error, no log line) and leaves nothing of itself in the output;
// the first of a run of them is told with its reason. A log line that cannot
// be written whole is left out; the first one of the log is told, and the
// count when the log stops.
TEST_F(DummyDriverTest, OnAFullDiskWhatCannotBeWrittenWholeIsNotSentAndIsTold) {
    FullDiskFolder disk(dir.path("disk"));
    SCOPED_TRACE(disk.how());
    dir.write("in.txt", "");
    const std::string file =
        dir.write("desc.xml", description(R"(input="./in.txt" output="./disk/out.bin")"));
    ASSERT_EQ(driver->LoadICDXML(file, &equipment), 0);
    ASSERT_TRUE(driver->RegisterToBus(&equipment));
    ASSERT_EQ(driver->StartLog(0, dir.path("disk/bus.log")), 0);
    // One page: small messages and lines fit, 10 kB do not, in either file.
    ASSERT_TRUE(disk.leaveRoom(4096));

    std::string sentBytes;
    const auto send = [&](int id, std::size_t size) {
        std::vector<unsigned char> bytes(size, static_cast<unsigned char>(id));
        const bool sent = driver->Send(id, bytes.data(), size, -1);
        if (sent) sentBytes.append(bytes.begin(), bytes.end());
        return sent;
    };
    testing::internal::CaptureStderr();
    EXPECT_TRUE(send(1, 100));
    EXPECT_FALSE(send(2, 10000));
    EXPECT_FALSE(send(3, 10000));  // the same run of failures: not told again
    EXPECT_TRUE(send(4, 100));
    EXPECT_FALSE(send(5, 10000));  // a new run: told
    EXPECT_TRUE(send(6, 1500));    // its line (4.5 kB) does not fit the log
    EXPECT_TRUE(send(7, 10));
    EXPECT_TRUE(send(8, 1500));    // nor does this one: not told again
    const std::string told = testing::internal::GetCapturedStderr();
    driver->StopLog();

    const std::string out = dir.path("disk/out.bin"), log = dir.path("disk/bus.log");
    const std::vector<std::string> failures{
        "message 2 not written to " + out + ": " + disk.reason(),
        "message 5 not written to " + out + ": " + disk.reason(),
        "bus log " + log + " not written: " + disk.reason() +
            " (lines that cannot be written are left out)"};
    EXPECT_EQ(told, "DummyDriver:: " + failures[0] + "\nDummyDriver:: " + failures[1] +
                        "\nDummyDriver:: " + failures[2] + "\n");
    std::vector<std::string> errors;
    for (const auto& e : equipment.eventsWithoutClock())
        if (e.rfind("error ", 0) == 0) errors.push_back(e);
    // The stop tells how many lines were left out.
    EXPECT_THAT(errors, ElementsAre("error 3 " + failures[0], "error 3 " + failures[1],
                                    "error 3 " + failures[2],
                                    "error 3 bus log " + log + ": 2 lines could not be written and were left out"));
    EXPECT_EQ(driver->MessageSent(), 5);
    EXPECT_EQ(driver->MessageError(), 3);
    EXPECT_TRUE(readFile(out) == sentBytes) << "the output holds exactly the messages sent";
    EXPECT_THAT(logFileEntries(log), ElementsAre(txEntry(1, 100), txEntry(4, 100), txEntry(7, 10)));
}

// ---- the clock -------------------------------------------------------------------

// Ticks stay on a grid of periods from the start: late ones do not move the
// ones after them, and a stall drops the ticks it missed instead of firing
// them in a burst.
TEST(DummyTickScheduleTest, KeepsTheGridAndDropsWhatAStallMissed) {
    using us = std::chrono::microseconds;
    const auto at = [](double milliseconds) { return us(static_cast<long long>(milliseconds * 1000)); };
    const DummyTickSchedule::Clock::time_point start{std::chrono::hours(1)};
    DummyTickSchedule schedule(at(20), start);
    EXPECT_EQ(schedule.next(), start);
    const struct {
        const char* what;
        us endedAt;  // when the tick due at next() ended, from the start
        us next;
        std::int64_t dropped;
    } rows[] = {
        {"a tick on time", at(1), at(20), 0},
        {"a tick that ended past its period's start", at(20.5), at(40), 0},
        {"a late tick: the next one comes at once", at(65), at(60), 0},
        {"back on the grid", at(61), at(80), 0},
        {"a stall of a second", at(1085), at(1080), 49},
        {"the grid goes on", at(1081), at(1100), 0},
        {"a tick late by a whole period", at(1140), at(1140), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(schedule.advance(start + row.endedAt), row.dropped);
        EXPECT_EQ(schedule.next() - start, row.next);
    }
}

// ---- threads -------------------------------------------------------------------

TEST_F(DummyDriverTest, SendsDuringReplayKeepLogLinesWhole) {
    load("1 5 01:02\n2 6 03\n");
    ASSERT_EQ(driver->StartLog(3, dir.path("bus.log")), 0);
    equipment.stopBusAfterTicks(driver.get(), 10);
    ASSERT_TRUE(driver->Start());
    unsigned char bytes[] = {0xC0, 0xDE};
    for (int i = 0; i < 5; ++i) driver->Send(40 + i, bytes, sizeof bytes, -1);
    ASSERT_TRUE(equipment.waitForTicks(10));
    driver->StopLog();

    const auto lines = readLines(dir.path("bus.log"));
    const std::regex whole(kTime + R"((<<RX>> \[[56]\]|\[TX\] \[4\d\]):([0-9A-F]{2} )+$)");
    int rx = 0, tx = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
        (lines[i].find("<<RX>>") != std::string::npos ? rx : tx) += 1;
    }
    EXPECT_EQ(rx, 10);
    EXPECT_EQ(tx, 5);
    EXPECT_EQ(driver->MessageRead(), 10);
    EXPECT_EQ(driver->MessageSent(), 5);
}

TEST_F(DummyDriverTest, DestroyingARunningDriverEndsItsWorker) {
    load("1 5 01\n");
    ASSERT_EQ(driver->StartLog(3, dir.path("bus.log")), 0);
    ASSERT_TRUE(driver->Start());
    ASSERT_TRUE(equipment.waitForTicks(3));
    driver.reset();  // returns once the worker has ended
    EXPECT_EQ(readLines(dir.path("bus.log")).size(), 1u + equipment.eventsWithoutClock().size());
}

TEST_F(DummyDriverTest, DestructionWaitsForTheTickInProgressBeforeClosingFiles) {
    load("1 5 01\n");
    // Below level 3 a record is logged only when its bytes differ from the
    // previous record's: the one record of the file is logged once, however
    // many ticks run before the destruction takes hold.
    ASSERT_EQ(driver->StartLog(0, dir.path("bus.log")), 0);
    equipment.holdNextReceive();
    ASSERT_TRUE(driver->Start());
    ASSERT_TRUE(equipment.waitUntilHeld());

    // The worker is inside a tick; after it the tick logs and reads the
    // input, so the files must still be open when it is let go.
    auto destroyed = std::async(std::launch::async, [&] { driver.reset(); });
    EXPECT_EQ(destroyed.wait_for(100ms), std::future_status::timeout)
        << "the driver was destroyed under a running tick";
    equipment.release();
    ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
    EXPECT_THAT(logFileEntries(dir.path("bus.log")), ElementsAre("<<RX>> [5]:01 "));
}

}  // namespace

// ---- a log's name held by something else ------------------------------------------

TEST_F(DummyDriverTest, ALogGoesToTheFirstNameNothingHoldsAndNeverThroughALink) {
    unsigned char bytes[] = {0x11};
    int n = 0;
    for (const HeldLogNames::Case& c : HeldLogNames::cases()) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.path("logs" + std::to_string(++n));
        const std::string outside = dir.path("outside" + std::to_string(n));
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
        const HeldLogNames::Planted planted{outside};
        ASSERT_TRUE(planted.plant(c.first, folder + "/bus.log", "first"));
        ASSERT_TRUE(planted.plant(c.second, folder + "/bus_2.log", "second"));

        testing::internal::CaptureStderr();
        ASSERT_EQ(driver->StartLog(0, folder + "/bus.log"), 0);
        driver->Send(1, bytes, 1, -1);
        driver->StopLog();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_THAT(logFileEntries(folder + "/bus_3.log"), ElementsAre("[TX] [1]:11 "));
        EXPECT_TRUE(planted.intact(c.first, folder + "/bus.log", "first"));
        EXPECT_TRUE(planted.intact(c.second, folder + "/bus_2.log", "second"));
    }
}

// A log's name as long as a file name may be, held by the user's empty file:
// no numbered name fits beside it, so the log does not start and says why,
// and the user's file keeps its bytes and its time.
TEST_F(DummyDriverTest, ALogWhoseOnlyNameAUserHoldsDoesNotStart) {
    const std::string folder = dir.path("logs");
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    const std::string log = folder + "/" + std::string(251, 'b') + ".log";
    const HeldLogNames::Planted planted{folder};
    ASSERT_TRUE(planted.plant(HeldLogNames::Holder::EmptyFile, log, "user"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(driver->StartLog(3, log), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DummyDriver:: bus log " + log + " not opened: File name too long\n");
    unsigned char bytes[] = {0x11};
    driver->Send(1, bytes, 1, -1);
    driver->StopLog();
    EXPECT_TRUE(planted.intact(HeldLogNames::Holder::EmptyFile, log, "user"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// The file the interface item made for a log, recorded as made by the thread
// that starts the log, is the log's own; recorded by another thread, it is
// passed over as any file the log did not make.
TEST_F(DummyDriverTest, ALogTakesTheFileMadeForItByTheThreadThatStartsIt) {
    unsigned char bytes[] = {0x11};
    for (const bool sameThread : {true, false}) {
        SCOPED_TRACE(sameThread ? "recorded by this thread" : "recorded by another thread");
        const std::string folder = dir.path(sameThread ? "same" : "other");
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        const int made = ::open((folder + "/bus.log").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(made, 0);
        if (sameThread)
            ReservedLogFiles::add(made);
        else
            std::thread([made] { ReservedLogFiles::add(made); }).join();

        ASSERT_EQ(driver->StartLog(0, folder + "/bus.log"), 0);
        driver->Send(1, bytes, 1, -1);
        driver->StopLog();
        ReservedLogFiles::drop(made);
        ::close(made);
        const std::string log = folder + (sameThread ? "/bus.log" : "/bus_2.log");
        EXPECT_THAT(logFileEntries(log), ElementsAre("[TX] [1]:11 "));
        if (!sameThread) {
            EXPECT_EQ(std::filesystem::file_size(folder + "/bus.log"), 0u);
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder + "/bus_2.log"));
        }
    }
}
