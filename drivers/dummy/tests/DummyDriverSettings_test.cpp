// How the dummy driver reads its settings from an interface description.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DummyTestSupport.h"

namespace {

using namespace dummytest;

// The value of the printed settings line that starts with `key`.
std::string printedValue(const std::string& printout, const std::string& key) {
    // The newline in front ties the key to the start of a line. The printout's very first line can
    // therefore not be found this way.
    const auto at = printout.find("\n" + key);
    // A marker rather than an empty string, since an empty value is a valid answer for a setting
    // such as the input.
    if (at == std::string::npos) return "<missing " + key + ">";
    // Skips the newline and the key: with the newline at 0 and the 13 characters of "input      =
    // ", the value begins at 14. Without a newline after it, the count below becomes huge and
    // substr takes the rest.
    const auto begin = at + 1 + key.size();
    return printout.substr(begin, printout.find('\n', begin) - begin);
}

class DummySettingsTest : public ::testing::Test {
protected:
    // Loads `xml` as the description "desc.xml" and returns what the driver
    // printed on the standard output.
    std::string load(const std::string& xml, int expectedResult = 0) {
        // The name is the same on each call, so a second load in one test replaces the description
        // and reads the new text.
        const std::string file = dir.write("desc.xml", xml);
        testing::internal::CaptureStdout();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string does not allow, and it would leave the capture open.
        EXPECT_EQ(driver->LoadICDXML(file, nullptr), expectedResult);
        return testing::internal::GetCapturedStdout();
    }

    // Declared before the driver and so destroyed after it: the folder is still there while the
    // driver shuts down.
    TempDir dir;
    DriverPtr driver = makeDriver();
};

TEST_F(DummySettingsTest, PrintsTheSettingsItTook) {
    const std::string printout =
        load(description(R"(input="./in.txt" output="./sent.bin")", R"(endianness="bigendian16")"));
    const std::string F = dir.folder();
    // Lines of the worker ("bus Stopped") may come first.
    const std::string expected = "[DummyDriver] \n"
                                 "filename   = " + F + "desc.xml\n"
                                 "input      = " + F + "in.txt\n"
                                 "output     = " + F + "sent.bin\n"
                                 "endianness = bigendian16\n"
                                 "blocks     = 2\n"
                                 "handler    = 0\n"
                                 "clockPeriod= 20000\n\n";
    // Guards the subtraction below: with a shorter printout the unsigned difference would wrap and
    // substr would throw instead of showing the mismatch.
    ASSERT_GE(printout.size(), expected.size());
    EXPECT_EQ(printout.substr(printout.size() - expected.size()), expected);
}

struct PathCase {
    const char* name;
    const char* xml;
    const char* input;   // "F" stands for the description's folder
    const char* output;
    // Rows that leave out the last two fields expect these values: no byte order taken from the
    // root, and blocks of one byte.
    const char* endianness = "rawbyte";
    const char* blocks = "1";
};

std::string withFolder(std::string text, const std::string& folder) {
    const auto at = text.find("F/");
    // Replaces the two characters "F/" at once, because the folder's text ends with its own slash.
    // Only the first match is replaced, and a text without one, such as "data/in.txt", stays as it
    // is.
    if (at != std::string::npos) text.replace(at, 2, folder);
    return text;
}

// Test names show the case name, not its bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class DummySettingsPaths : public DummySettingsTest,
                           public ::testing::WithParamInterface<PathCase> {};

TEST_P(DummySettingsPaths, ResolvesNamesBesideTheDescription) {
    const PathCase& c = GetParam();
    // The load must answer 0 in every row, also for the empty description without a root element.
    const std::string printout = load(c.xml);
    EXPECT_EQ(printedValue(printout, "input      = "), withFolder(c.input, dir.folder()));
    EXPECT_EQ(printedValue(printout, "output     = "), withFolder(c.output, dir.folder()));
    EXPECT_EQ(printedValue(printout, "endianness = "), c.endianness);
    EXPECT_EQ(printedValue(printout, "blocks     = "), c.blocks);
}

// Input and output follow different rules. An input without a leading dot is kept as written,
// apart from its backslashes, while the absolute or empty outputs here fall back to out.txt beside
// the description. A leading dot stands for the description's folder in both, so ".\logs\o.bin"
// becomes "F/logs/o.bin".
INSTANTIATE_TEST_SUITE_P(
    Cases, DummySettingsPaths,
    ::testing::Values(
        PathCase{"DotSlashOutput", R"(<drevik><lowlevel><config output="./o.bin"/></lowlevel></drevik>)",
                 "", "F/o.bin"},
        PathCase{"DotBackslashOutput",
                 R"(<drevik><lowlevel><config output=".\logs\o.bin"/></lowlevel></drevik>)", "",
                 "F/logs/o.bin"},
        PathCase{"AbsoluteOutputGivesDefault",
                 R"(<drevik><lowlevel><config output="/var/o.bin"/></lowlevel></drevik>)", "",
                 "F/out.txt"},
        PathCase{"EmptyOutputGivesDefault",
                 R"(<drevik><lowlevel><config output=""/></lowlevel></drevik>)", "", "F/out.txt"},
        PathCase{"NoLowlevel", R"(<drevik><hilevel/></drevik>)", "", "F/out.txt"},
        PathCase{"InputWithoutDotAsWritten",
                 R"(<drevik><lowlevel><config input="data/in.txt"/></lowlevel></drevik>)",
                 "data/in.txt", "F/out.txt"},
        PathCase{"InputBackslashesBecomeSlashes",
                 R"(<drevik><lowlevel><config input="C:\bench\in.txt"/></lowlevel></drevik>)",
                 "C:/bench/in.txt", "F/out.txt"},
        PathCase{"LoneDotInputIsTheFolder",
                 R"(<drevik><lowlevel><config input="."/></lowlevel></drevik>)", "F/",
                 "F/out.txt"},
        PathCase{"LowlevelWithoutLeadingConfigIsPassedOver",
                 R"(<drevik><lowlevel><other/><config input="a"/></lowlevel>)"
                 R"(<lowlevel><config input="b"/></lowlevel></drevik>)",
                 "b", "F/out.txt"},
        PathCase{"OnlyTheFirstUsableLowlevelCounts",
                 R"(<drevik><lowlevel><config input="a"/></lowlevel>)"
                 R"(<lowlevel><config input="b" output="./b.bin"/></lowlevel></drevik>)",
                 "a", "F/out.txt"},
        PathCase{"NamesIgnoreCaseAndTheLastAttributeWins",
                 R"(<DREVIK Endianness="BigEndian32"><LowLevel>)"
                 R"(<Config Input="a" INPUT="b"/></LowLevel></DREVIK>)",
                 "b", "F/out.txt", "bigendian32", "4"},
        PathCase{"OtherRootKeepsTheDefaultOrderButReadsLowlevel",
                 R"(<icd endianness="bigendian16"><lowlevel><config input="x"/></lowlevel></icd>)",
                 "x", "F/out.txt"},
        PathCase{"NoRootElement", "", "", "F/out.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DummySettingsTest, MissingFileChangesNothing) {
    load(description(R"(input="./in.txt")", R"(endianness="bigendian16")"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver->LoadICDXML(dir.path("missing.xml"), nullptr), -1);
    // Looks for the header alone instead of an empty capture, since the worker may print lines of
    // its own meanwhile.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("[DummyDriver]"), std::string::npos);

    // The settings read before still hold: the input is replayed, byte-swapped.
    dir.write("in.txt", "1 2 01:02\n");
    // A local goes before the fixture's members, so the driver would outlive the equipment it
    // calls; hence the explicit reset at the end.
    RecordingEquipment equipment;
    ASSERT_TRUE(driver->RegisterToBus(&equipment));
    // Set before the start, as the clock may tick as soon as the bus runs.
    equipment.stopBusAfterTicks(driver.get(), 1);
    driver->Start();
    ASSERT_TRUE(equipment.waitForTicks(1));
    EXPECT_THAT(equipment.eventsWithoutClock(), ::testing::ElementsAre("rx 2: 02 01"));
    driver.reset();  // before the equipment goes
}

TEST_F(DummySettingsTest, ParseErrorIsReportedAndWhatWasReadIsKept) {
    testing::internal::CaptureStderr();
    // The error lies after the complete root element.
    const std::string printout =
        load(R"(<drevik><lowlevel><config input="a"/></lowlevel></drevik><x a=1/>)");
    // The text after "At:" is the rest of the input from the unquoted value on: of "a=1/>" that
    // leaves "1/>".
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Parse error: expected ' or \"\nAt: 1/>\n");
    EXPECT_EQ(printedValue(printout, "input      = "), "a");
}

// About 21,000 nested elements overflowed the parser's stack and ended the
// process: now a parse error like any other, and the next file is read.
TEST_F(DummySettingsTest, DeepNestingIsAParseErrorAndTheNextDescriptionIsRead) {
    // The root element is left open, so the nesting error comes before its end, unlike in the test
    // above.
    std::string deep = R"(<drevik><lowlevel><config input="a"/></lowlevel>)";
    for (int i = 0; i < 21000; ++i) deep += "<x>";
    testing::internal::CaptureStderr();
    const std::string refused = load(deep);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind from position 0 compares the beginning only; the message goes on with the remaining
    // tags, which is also why a failure shows just 80 characters.
    EXPECT_EQ(err.rfind("Parse error: elements nested too deeply\nAt: <x><x>", 0), 0u)
        << err.substr(0, 80);
    // Even the complete lowlevel element is not taken when the root around it never ended.
    EXPECT_EQ(printedValue(refused, "input      = "), "");

    // Loaded into the same driver, to show that the refused description leaves nothing behind that
    // spoils the next one.
    const std::string printout = load(description(R"(input="./in.txt")"));
    EXPECT_EQ(printedValue(printout, "input      = "), dir.folder() + "in.txt");
}

TEST_F(DummySettingsTest, ValidationErrorIsReportedAndTheSettingsAreTaken) {
    testing::internal::CaptureStderr();
    // The prefix "p" is bound to no namespace, yet the text is well formed. The error is only
    // reported, and the load still answers 0.
    const std::string printout =
        load(R"(<drevik><lowlevel><config input="a"/><p:x/></lowlevel></drevik>)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Validation error: Element XMLNS unbound\n");
    EXPECT_EQ(printedValue(printout, "input      = "), "a");
}

}  // namespace
