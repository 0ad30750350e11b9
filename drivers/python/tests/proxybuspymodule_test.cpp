// The proxybus module as a script sees it: argument checks, their error
// types and texts, the identifier lookup and the module's own texts.
#include "TresselTestSupport.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Runs each call in the driver's script and reports "ok <repr of result>" or
// "<exception type>: <text>".
const char* kOutcome =
    "def outcome(call):\n"
    "    try:\n"
    "        result = call()\n"
    "    except BaseException as e:\n"
    "        return '%s: %s' % (type(e).__name__, e)\n"
    "    return 'ok %r' % (result,)\n";

// `python` is pasted into a lambda, so it has to be an expression, not a statement. `outcome` is
// the exact text that the script's outcome() gives for it.
struct Call {
    const char* python;
    const char* outcome;
};

// Builds one script from the helper, `setup` and a report line for each call, then loads it. The
// calls run in table order within one interpreter session, so an earlier call can change what a
// later one meets. `setup` stands at module level, where statements are allowed.
std::vector<std::string> runCalls(TestDriver& driver, const TempFolder& folder,
                                  const std::vector<Call>& calls, const std::string& setup = "") {
    std::string script = std::string(kOutcome) + setup;
    // The lambda delays the call until outcome() is inside its try; without it the first exception
    // would end the script and the later calls would go unreported.
    for (const Call& call : calls)
        script += std::string("report(outcome(lambda: ") + call.python + "))\n";
    // A failed load is noted without returning, so the caller's comparison still shows the reports
    // made up to that point.
    EXPECT_TRUE(driver.load(folder, script));
    return driver.reports();
}

// Keeps the table's order, which ElementsAreArray needs to pair each report with its call.
std::vector<std::string> outcomesOf(const std::vector<Call>& calls) {
    std::vector<std::string> outcomes;
    for (const Call& call : calls) outcomes.push_back(call.outcome);
    return outcomes;
}

// An identifier no driver has gives a RuntimeError, except in setLogTimeTagStringCallback, which
// answers None. A number too large for a C int, such as 2**40, gets the same text as a missing
// argument.
TEST(ProxyBusModule, ArgumentErrorsAndUnknownIdentifiers) {
    const std::vector<Call> calls = {
        {"proxybus.setStartCallback(ID, 5)",
         "MemoryError: Object passed as argument is not a callable one"},
        {"proxybus.setSendCallback('proxybus#99@0x0', len)", "RuntimeError: no proxyinterface found"},
        {"proxybus.setStopCallback(ID)", "TypeError: setStopCallback() takes exactly 2 arguments (1 given)"},
        {"proxybus.setUsClockPeriodCallback(1, len)",
         "TypeError: setUsClockPeriodCallback() argument 1 must be str, not int"},
        {"proxybus.setLogTimeTagStringCallback('proxybus#99@0x0', len)", "ok None"},
        {"proxybus.setLogTimeTagStringCallback(ID, 'tag')",
         "MemoryError: Object passed as argument is not a callable one"},
        {"proxybus.onReceive(ID)", "RuntimeError: wrong args: must be (string,int,string)"},
        {"proxybus.onClock()", "RuntimeError: wrong args: must be (string)"},
        {"proxybus.onClock('proxybus#99@0x0')", "RuntimeError: no proxyinterface found"},
        {"proxybus.onBusError(ID, 'text')", "RuntimeError: wrong args: must be (string,string,int)"},
        {"proxybus.onBusError(ID, 'text', 2**40)", "RuntimeError: wrong args: must be (string,string,int)"},
        {"proxybus.onSetBusLogAuto(ID)", "RuntimeError: wrong args: must be (string,bool)"},
        {"proxybus.onBusLog(ID, 1, True)", "RuntimeError: wrong args: must be (string,int,bool,string)"},
        {"proxybus.onBusLog('proxybus#99@0x0', 1, True, b'1')", "RuntimeError: no proxyinterface found"},
    };
    TempFolder folder;
    // Declared after the folder, so it is destroyed first, while the folder holding its script
    // still exists.
    TestDriver driver;
    EXPECT_THAT(runCalls(driver, folder, calls), ElementsAreArray(outcomesOf(calls)));
}

// The identifier's upper bound is exclusive: 0x7ffffffe passes and 0x7fffffff does not. 2**32 + 5
// would become 5 if cut to 32 bits, so its refusal shows that the range is checked on the full
// value.
TEST(ProxyBusModule, ReceivedMessagesAreChecked) {
    const std::vector<Call> calls = {
        {"proxybus.onReceive(ID, 0x7fffffff, b'1')", "RuntimeWarning: invalid message id or empty message"},
        {"proxybus.onReceive(ID, -1, b'1')", "RuntimeWarning: invalid message id or empty message"},
        {"proxybus.onReceive(ID, 2**32 + 5, b'1')", "RuntimeWarning: invalid message id or empty message"},
        {"proxybus.onReceive(ID, 5, b'')", "RuntimeWarning: invalid message id or empty message"},
        {"proxybus.onReceive(ID, 5, 'text')", "RuntimeError: wrong args: must be (int,(bytearray|str))"},
        {"proxybus.onReceive(ID, '5', b'1')", "RuntimeError: wrong args: must be (int,(bytearray|str))"},
        {"proxybus.onReceive(ID, 0x7ffffffe, bytearray(b'\\x01'))", "ok None"},
        {"proxybus.onReceive(ID, True, b'\\x02')", "ok None"},  // bool is an int
    };
    TempFolder folder;
    TestDriver driver;
    const auto reports = runCalls(driver, folder, calls);
    EXPECT_THAT(reports, ElementsAreArray(outcomesOf(calls)));
    // Just the two accepted calls reach the equipment, in call order, with True arriving as
    // identifier 1. A refused call that still passed its message on would add an element here.
    EXPECT_THAT(driver.equipment().received(),
                ElementsAre(FakeEquipment::Message{0x7ffffffe, {1}}, FakeEquipment::Message{1, {2}}));
}

// The order of the table matters, as the automatic setting carries over from call to call. It is
// on at first, so the bad identifier -1 passes unchecked; the value 1 turns it off, and the next
// three calls are checked and refused. The entry for identifier 3 is then written, and True turns
// the setting on again, so the one for identifier 4 is dropped.
TEST(ProxyBusModule, BusLogEntriesAreCheckedOnlyWhileAutomaticLoggingIsOff) {
    const std::vector<Call> calls = {
        {"proxybus.onBusLog(ID, -1, True, b'')", "ok None"},  // automatic: ignored
        {"proxybus.onSetBusLogAuto(ID, 1)", "ok None"},       // only True turns it on
        {"proxybus.onBusLog(ID, -1, True, b'1')", "RuntimeError: invalid message id or empty message"},
        {"proxybus.onBusLog(ID, 3, True, b'')", "RuntimeError: invalid message id or empty message"},
        {"proxybus.onBusLog(ID, 3, True, 'text')", "RuntimeError: wrong args: must be (int,(bytearray|str))"},
        {"proxybus.onBusLog(ID, 3, False, bytearray(b'\\x07'))", "ok None"},
        {"proxybus.onSetBusLogAuto(ID, True)", "ok None"},
        {"proxybus.onBusLog(ID, 4, True, b'\\x08')", "ok None"},
    };
    TempFolder folder;
    TestDriver driver;
    // Has to come before the script runs, since RecordingLogger drops whatever is logged before
    // its start. The name only needs to be non-empty, as that logger opens no file.
    ASSERT_EQ(driver->StartLog(0, folder.file("bus.log")), 0);
    EXPECT_THAT(runCalls(driver, folder, calls), ElementsAreArray(outcomesOf(calls)));
    // The first 3 is the status and the second the identifier given by the script. The 1 is the
    // element size in bytes, and the tag is empty as the script sets no time tag callback.
    EXPECT_EQ(driver.logger().entries(), (std::vector<LogEntry>{{3, false, 3, 1, {7}, ""}}));
}

// The dir() call lists the module's public names in sorted order, so a function added to or
// removed from the module has to be changed here too. Names with a leading underscore are filtered
// out.
TEST(ProxyBusModule, TextsOfTheModule) {
    const std::vector<Call> calls = {
        {"proxybus.__doc__", "ok 'Proxy bus extension'"},
        {"proxybus.__name__", "ok 'proxybus'"},
        {"proxybus.__proxy_version__", "ok '3.0.1'"},
        {"proxybus.setStartCallback.__doc__", "ok 'Assign the python method on bus Start event'"},
        {"proxybus.onClock.__doc__", "ok 'Trigger events based on bus bus clock'"},
        {"proxybus.onBusLog.__doc__", "ok 'Write a log data ( when auto is not enabled )'"},
        {"sorted(n for n in dir(proxybus) if not n.startswith('_'))",
         "ok ['onBusError', 'onBusLog', 'onClock', 'onReceive', 'onSetBusLogAuto', "
         "'setLogTimeTagStringCallback', 'setOnErrorInjectionListCallback', 'setSendCallback', "
         "'setStartCallback', 'setStopCallback', 'setUsClockPeriodCallback']"},
    };
    TempFolder folder;
    TestDriver driver;
    EXPECT_THAT(runCalls(driver, folder, calls), ElementsAreArray(outcomesOf(calls)));
}

// The script catches MemoryError alone, so a refusal of another type would end it and fail the
// load. Start is then expected to succeed with the first lambda still in place.
TEST(ProxyBusModule, ANonCallableLeavesTheEarlierCallback) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder,
                            "proxybus.setStartCallback(ID, lambda: True)\n"
                            "try:\n"
                            "    proxybus.setStartCallback(ID, None)\n"
                            "except MemoryError:\n"
                            "    pass\n"));
    EXPECT_TRUE(driver->Start());
}

TEST(ProxyBusModule, SettingTheTimeTagCallbackAsksItOnceAndWritesTheAnswer) {
    TempFolder folder;
    TestDriver driver;
    ::testing::internal::CaptureStdout();
    // Kept in a variable and asserted after the capture has ended, because a failing ASSERT
    // returns at once and would leave stdout captured.
    const bool loaded = driver.load(folder,
                                    "calls = []\n"
                                    "def tag():\n"
                                    "    calls.append(1)\n"
                                    "    return 'T%d' % len(calls)\n"
                                    "proxybus.setLogTimeTagStringCallback(ID, tag)\n"
                                    "report(len(calls))\n");
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    // T1 is what tag() returns on its first call, so the printed text holds the callback's own
    // answer. A substring is matched, which lets other output stand around it.
    EXPECT_THAT(out, HasSubstr("#@#@@#@#@proxyinterface->getTimeTagString()\n#@#@@#@#@T1\n"));
    // Reported right after the callback was set: a second call would make it 2, and no call at all
    // 0.
    EXPECT_THAT(driver.reports(), ElementsAre("1"));
}

// The preamble has already imported proxybus, so the script compares that object with the entry in
// sys.modules, then checks that an import by name yields the same identifier. report() passes its
// argument through str(), hence the texts "True".
TEST(ProxyBusModule, TheDriversModuleIsTheOneImportedByName) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder,
                            "import sys, importlib\n"
                            "report(sys.modules['proxybus'] is proxybus)\n"
                            "report(importlib.import_module('proxybus').__proxy_identifier__ == ID)\n"));
    EXPECT_THAT(driver.reports(), ElementsAre("True", "True"));
}

}  // namespace
