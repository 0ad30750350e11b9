// The Python bus driver with a script, a fake equipment and a recording
// logger: every GenericDriver operation through the script, and what the
// script reports back.
#include "TresselTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "GenericDriverEntry.h"
#include "ICDNoGuiWait.h"
#include "Watchdog.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// A minimal script whose start and stop both answer True. It uses ID without defining it, so the
// preamble has to come before it. Tests append their own send or stop lines to it; a callable set
// later for the same role takes the place of the one set here.
const char* kRunningBus =
    "def start():\n"
    "    return True\n"
    "def stop():\n"
    "    return True\n"
    "proxybus.setStartCallback(ID, start)\n"
    "proxybus.setStopCallback(ID, stop)\n";

TEST(TresselEntryPoints, VersionTextsAndNullDestroy) {
    EXPECT_EQ(ProxyPythonBusDriverNS::GetGenericDriverAPIVersion(), "$Revision: 122971 $");
    // A null driver is accepted and answered with 0, the same answer as for a real one.
    EXPECT_EQ(ProxyPythonBusDriverNS::DestroyGenericDriver(nullptr), 0);
    TestDriver driver;
    EXPECT_EQ(driver->GetVersion(), "3.0.1");
    // With no script loaded there is no clock callable to ask, so the driver answers its initial
    // period, 0x7fffffff.
    EXPECT_EQ(driver->GetClockPeriod(), 0x7fffffffu);
}

// Uses a driver made by hand instead of a TestDriver, since the test has to end the driver's life
// itself and then look at what the equipment and the logger saw. The equipment is a local of the
// test, so it is still there when the stop callable reports during the destruction.
TEST(TresselEntryPoints, DestroyStopsAStartedBusThroughTheScript) {
    TempFolder folder;
    FakeEquipment equipment;
    GenericDriver* driver = ProxyPythonBusDriverNS::CreateGenericDriver();
    ASSERT_EQ(driver->LoadICDXML(fixtureDescription(), &equipment), 0);
    const std::string script = folder.write("bus.py", std::string(kScriptPreamble) +
        "def start():\n    return True\n"
        "def stop():\n    report('stopped')\n    return True\n"
        "proxybus.setStartCallback(ID, start)\n"
        "proxybus.setStopCallback(ID, stop)\n");
    // The factory returns the base type, while loading a script belongs to the concrete class. The
    // cast is unchecked and relies on the factory making a ProxyPythonBusDriver.
    ASSERT_TRUE(static_cast<ProxyPythonBusDriver*>(driver)->loadPythonFile(script));
    ASSERT_TRUE(driver->Start());
    // Taken now because the driver pointer can't be used to find the logger once the driver is
    // destroyed.
    RecordingLogger* logger = recordingLoggerOf(driver);  // outlives the driver
    ASSERT_NE(logger, nullptr);
    ASSERT_EQ(driver->StartLog(0, folder.file("bus.log")), 0);
    EXPECT_EQ(ProxyPythonBusDriverNS::DestroyGenericDriver(driver), 0);
    // A report of the script arrives as a bus error of severity BUS_ERROR_NONE. One "stopped"
    // shows that the destruction ran the stop callable once, while the equipment was still
    // connected.
    EXPECT_THAT(equipment.errorTexts(BUS_ERROR_NONE), ElementsAre("stopped"));
    EXPECT_FALSE(logger->isStarted()) << "the bus log runs on after its driver";
}

// The driver's progress lines, byte for byte, through one life: made, given
// its description and script, started, stopped, reloaded.
TEST(TresselDiagnostics, LinesOfEachOperation) {
    using ::testing::internal::CaptureStderr;
    using ::testing::internal::CaptureStdout;
    using ::testing::internal::GetCapturedStderr;
    using ::testing::internal::GetCapturedStdout;
    TempFolder folder;

    // Starts before the TestDriver is made, because the line under test is printed during
    // construction.
    CaptureStdout();
    TestDriver driver;
    // Kept in a named string: the match results below point into it, and id[1] is read again much
    // later in this test.
    const std::string made = GetCapturedStdout();
    std::smatch id;
    ASSERT_TRUE(std::regex_match(made, id, std::regex("Module::proxybus->(proxybus#\\d+@0x[0-9a-f]+)\n")))
        << made;

    // The order of the lines matters. The script sets start and stop, reports its identifier and
    // fails at the very end on a send callable that is the number 5, so all that comes before the
    // failure has taken effect.
    const std::string script = folder.write("bus.py", std::string(kScriptPreamble) + kRunningBus +
                                                          "report(ID)\n"
                                                          "proxybus.setSendCallback(ID, 5)\n");
    CaptureStdout();
    CaptureStderr();
    // No script has been given yet, so the remembered file name printed after "_python_file::" is
    // empty.
    ASSERT_EQ(driver->LoadICDXML(fixtureDescription(), &driver.equipment()), 0);
    EXPECT_EQ(GetCapturedStderr(), "LoadICDXML:: 0\n");
    EXPECT_EQ(GetCapturedStdout(), "_python_file::\n");

    CaptureStderr();
    EXPECT_FALSE(driver.proxy().loadPythonFile(script));  // the send callable is no callable
    const std::string refused = GetCapturedStderr();
    // Searches for a first line instead of matching the whole text, because the failed script may
    // print more after it. The address differs from run to run.
    EXPECT_TRUE(std::regex_search(
        refused, std::regex("^ Failed to setCallbackByRef\\. 0x[0-9a-f]+ is not a callable object\\.\n")))
        << refused;
    // The identifier the script sees as ID is the one printed when the driver was made.
    EXPECT_THAT(driver.reports(), ElementsAre(id[1].str()));

    CaptureStdout();
    // The failed load does not undo what the script did before its last line: the start callable
    // is set, so the bus can start.
    EXPECT_TRUE(driver->Start());
    EXPECT_TRUE(driver->Start());  // already started: the script is not asked again
    // The first Start prints two lines, the bridge's and the driver's. The second adds the
    // driver's line alone, which shows that the bridge was not called again.
    EXPECT_EQ(GetCapturedStdout(),
              "ProxyBusPyInterface::start 1\nProxyPythonBusDriver::Start() 1\n"
              "ProxyPythonBusDriver::Start() 1\n");

    CaptureStdout();
    EXPECT_TRUE(driver->Stop());
    const std::string stopped = GetCapturedStdout();
    // A full match, so an additional line in the output of Stop would fail here too. The pattern
    // is needed for the address in the middle line.
    EXPECT_TRUE(std::regex_match(stopped, std::regex("ProxyPythonBusDriver::Stop\\(\\) BEGIN \n"
                                                     "ProxyBusPyInterface::stop 0x[0-9a-f]+\n"
                                                     "ProxyPythonBusDriver::Stop\\(\\) END \n")))
        << stopped;

    // A reload runs the remembered script: none, since it failed.
    const std::string broken = folder.write("broken.xml", "<drevik name=x/>");
    CaptureStdout();
    CaptureStderr();
    // A description that can't be parsed still answers 0; the error is told on stderr only. A file
    // that does not exist is different and answers -1, see AMissingDescriptionIsRefused.
    EXPECT_EQ(driver->LoadICDXML(broken, &driver.equipment()), 0);
    // The attribute value has no quotes, so the parser stops at the value itself, and "At: " shows
    // the text left from there: x/>.
    EXPECT_EQ(GetCapturedStderr(),
              "Parse error: expected ' or \"\nAt: " + std::string("x/>") + "\nLoadICDXML:: 0\n");
    EXPECT_EQ(GetCapturedStdout(), "_python_file::\n");
}

// What the start and stop callables answer decides the bus state.
struct StartStopCase {
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters and digits, as GoogleTest demands.
    const char* name;
    const char* script;
    bool started;       // Start() and IsStarted() afterwards
    bool stopped;       // Stop()
    bool startedAfter;  // IsStarted() after Stop()
};

// GoogleTest finds this by the argument's type and calls it to show the parameter; without it a
// failure would print the raw bytes of the struct. It has to stay in the namespace of the type.
void PrintTo(const StartStopCase& c, std::ostream* os) { *os << c.script; }

class TresselStartStop : public ::testing::TestWithParam<StartStopCase> {};

// Stop is called in each case, also after a Start that failed, so the table covers stopping a bus
// that never ran. The order is fixed: the last check reads the state that Stop left.
TEST_P(TresselStartStop, FollowsTheScriptsAnswers) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, GetParam().script));
    EXPECT_EQ(driver->Start(), GetParam().started);
    EXPECT_EQ(driver->IsStarted(), GetParam().started);
    EXPECT_EQ(driver->Stop(), GetParam().stopped);
    EXPECT_EQ(driver->IsStarted(), GetParam().startedAfter);
}

// Only the value True counts as a yes: in OneIsNotTrue both callables answer 1, which Python
// treats as true, and the bus neither starts nor stops. In StartOnly and StopRefuses the bus
// starts, but Stop gets no True, so it answers false and IsStarted stays true.
INSTANTIATE_TEST_SUITE_P(
    Answers, TresselStartStop,
    ::testing::Values(
        StartStopCase{"BothTrue", kRunningBus, true, true, false},
        StartStopCase{"NoCallables", "", false, false, false},
        StartStopCase{"StartOnly", "proxybus.setStartCallback(ID, lambda: True)\n", true, false, true},
        StartStopCase{"OneIsNotTrue", "proxybus.setStartCallback(ID, lambda: 1)\n"
                      "proxybus.setStopCallback(ID, lambda: 1)\n",
                      false, false, false},
        StartStopCase{"StartRaises", "def start():\n    raise RuntimeError('no bus')\n"
                      "proxybus.setStartCallback(ID, start)\n",
                      false, false, false},
        StartStopCase{"StopRefuses", "proxybus.setStartCallback(ID, lambda: True)\n"
                      "proxybus.setStopCallback(ID, lambda: False)\n",
                      true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Dispatchers start and stop the bus as fast as they can: each call runs on
// the dispatcher itself, one at a time, so no thread is added however many
// are asked, and the bus is in the state its last call left it.
TEST(TresselStartStop, AFloodFromDispatchersAddsNoThreads) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, kRunningBus));
    // Linux lists one entry per thread of the process in this folder, so counting the entries
    // counts the threads, whoever started them.
    const auto threadCount = [] {
        std::size_t threads = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            (void)entry;
            ++threads;
        }
        return threads;
    };
    // A sanitizer's runtime starts a thread of its own with the program's
    // first thread: make one first, so that it is counted before the flood.
    std::thread([] {}).join();
    // The baseline holds the threads that exist before the dispatchers. Both limits at the end are
    // measured against it, so it has to be taken before the first dispatcher starts.
    const std::size_t before = threadCount();
    std::atomic<bool> flooding{true};
    std::atomic<long> calls{0};
    std::vector<std::thread> dispatchers;
    // Even threads begin with Start and odd ones with Stop, so opposite calls meet from the first
    // moment; each thread then alternates until the flag falls.
    for (int t = 0; t < 8; ++t)
        dispatchers.emplace_back([&, t] {
            ICDNoGuiWait mark;
            for (bool start = t % 2 == 0; flooding.load(); start = !start) {
                if (start)
                    driver->Start();
                else
                    driver->Stop();
                ++calls;
            }
        });
    std::size_t most = before;
    // Start and Stop print progress lines on each call; capturing them keeps thousands of lines
    // out of the test's output. The text is dropped further down.
    testing::internal::CaptureStdout();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        // Keeps the highest count seen, sampled about every 5 ms for one second while the flood
        // runs.
        most = std::max(most, threadCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    flooding = false;
    for (std::thread& dispatcher : dispatchers)
        dispatcher.join();
    // The flood may end with the bus started or stopped, so one more Stop brings it to a known
    // state. It answers true in both cases, because the stop callable answers True.
    EXPECT_TRUE(driver->Stop());
    testing::internal::GetCapturedStdout();
    EXPECT_GT(calls.load(), 0);
    // Only the eight dispatchers may come on top of the baseline. With a thread per call the peak
    // would go beyond that.
    EXPECT_LE(most, before + 8) << calls.load() << " calls";
    EXPECT_FALSE(driver->IsStarted());
    // With the dispatchers joined and the bus stopped, nothing may be left running that was not
    // there before.
    EXPECT_EQ(threadCount(), before);
}

// A frame offered while the script's bus does not run (never started, or
// stopped since) reaches nothing and is not sent: false, neither sent nor
// failed, no bus error, no log entry; the driver reads stopped.
class TresselSendWhileStopped : public ::testing::TestWithParam<bool> {};

TEST_P(TresselSendWhileStopped, NothingReachesTheScriptAndTheFrameIsNotSent) {
    const bool startedThenStopped = GetParam();
    TempFolder folder;
    TestDriver driver;
    // This send callable reports its arguments, so the empty list of reports below proves that it
    // was not called.
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                        "proxybus.setSendCallback(ID, lambda *a: report(a))\n"));
    testing::internal::CaptureStdout();
    // The parameter chooses how the bus came to be stopped: false leaves it as loaded, true runs
    // it through one start and one stop.
    if (startedThenStopped) {
        ASSERT_TRUE(driver->Start());
        ASSERT_TRUE(driver->Stop());
    }
    testing::internal::GetCapturedStdout();
    unsigned char bytes[] = {1, 2};
    EXPECT_FALSE(driver->Send(3, bytes, sizeof bytes, -1));
    EXPECT_FALSE(driver->IsStarted());
    EXPECT_EQ(driver->MessageSent(), 0);
    EXPECT_EQ(driver->MessageError(), 0);
    EXPECT_THAT(driver.reports(), IsEmpty());
    // A refused frame is not a failed transmission, so the equipment hears no error, in contrast
    // to the cases of TresselSendFailure.
    EXPECT_THAT(driver.equipment().errorTexts(BUS_ERROR_HIGH), IsEmpty());
    EXPECT_THAT(driver.logger().entries(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(NeverStartedOrStopped, TresselSendWhileStopped, ::testing::Bool());

// The middle byte is 0, so the test would notice if the bytes were taken as a text that ends at
// the first zero and not by their length.
TEST(TresselSend, PassesIdentifierBytesAndErrorInjectionToTheScript) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                        "def send(msg_id, data, err):\n"
                                        "    report((msg_id, data, err))\n"
                                        "    return True\n"
                                        "proxybus.setSendCallback(ID, send)\n"));
    ASSERT_TRUE(driver->Start());
    unsigned char bytes[] = {1, 0, 0xff};
    EXPECT_TRUE(driver->Send(5, bytes, sizeof bytes, -1));
    EXPECT_TRUE(driver->Send(6, nullptr, 0, 2));  // a request message has no bytes
    // The reports hold the text Python makes of each tuple, so the doubled backslashes stand for a
    // printed \x01 and not for the byte 1. A null pointer with length 0 reaches the script as
    // None, not as empty bytes.
    EXPECT_THAT(driver.reports(), ElementsAre("(5, b'\\x01\\x00\\xff', -1)", "(6, None, 2)"));
    EXPECT_EQ(driver->MessageSent(), 2);
    EXPECT_EQ(driver->MessageError(), 0);
}

// A transmission the script does not confirm with True fails, counts, and is
// reported to the equipment with the script's error text; an error the
// script raised is printed with its traceback, as an uncaught one would be.
struct SendFailureCase {
    const char* name;
    // Source text that defines a function named send; the test appends the line that registers it
    // under that name.
    const char* send;
    // A fixed beginning with the message number, directly followed by the script's error text
    // without a separator: "message 12" and "line down" give "message 12line down".
    const char* errorText;
    const char* printed;  // the traceback's last line, or none
    bool inScript;        // raised by the script's own code: its line is shown
};

void PrintTo(const SendFailureCase& c, std::ostream* os) { *os << c.send; }

class TresselSendFailure : public ::testing::TestWithParam<SendFailureCase> {};

// The same send is checked from three sides: the driver's counters, the high bus error the
// equipment gets, and what is printed for the script's author.
TEST_P(TresselSendFailure, CountsAndReportsTheTransmission) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) + GetParam().send +
                                        "proxybus.setSendCallback(ID, send)\n"));
    // Done before the capture begins, so the captured text holds what Send prints and nothing from
    // the load or the start.
    ASSERT_TRUE(driver->Start());
    unsigned char bytes[] = {9};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(driver->Send(12, bytes, sizeof bytes, -1));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(driver->MessageError(), 1);
    EXPECT_EQ(driver->MessageSent(), 0);
    EXPECT_THAT(driver.equipment().errorTexts(BUS_ERROR_HIGH), ElementsAre(GetParam().errorText));
    if (!GetParam().printed) {
        EXPECT_THAT(printed, IsEmpty());
    } else if (GetParam().inScript) {
        EXPECT_THAT(printed, StartsWith("Traceback (most recent call last):\n"));
        // The traceback names the script file and the function, so a reader finds the failing
        // line. The digits are written [0-9] because GoogleTest's regular expressions on POSIX
        // systems know no \d.
        EXPECT_THAT(printed, ::testing::ContainsRegex("driver_[0-9]+\\.py\", line [0-9]+, in send\n"));
        EXPECT_THAT(printed, ::testing::EndsWith(std::string("\n") + GetParam().printed + "\n"));
    } else {
        // Here the call itself fails before a line of send has run. There is no script frame to
        // show, so the error line is the whole output.
        EXPECT_EQ(printed, std::string(GetParam().printed) + "\n");
    }
}

// The two Answers cases return normally, so there is no error text to append and nothing to print.
// IOError is another name for OSError in Python 3, which is why the printed line of Raises names
// OSError.
INSTANTIATE_TEST_SUITE_P(
    Failures, TresselSendFailure,
    ::testing::Values(
        SendFailureCase{"AnswersOne", "def send(*a):\n    return 1\n", "on transmission of message 12", nullptr, false},
        SendFailureCase{"AnswersNone", "def send(*a):\n    return None\n",
                        "on transmission of message 12", nullptr, false},
        SendFailureCase{"Raises", "def send(*a):\n    raise IOError('line down')\n",
                        "on transmission of message 12line down", "OSError: line down", true},
        SendFailureCase{"WrongSignature", "def send(msg_id):\n    return True\n",
                        "on transmission of message 12send() takes 1 positional argument but 3 "
                        "were given",
                        "TypeError: send() takes 1 positional argument but 3 were given", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The error injection number steers the script: 1 raises, -1 answers True, 2 answers False. The
// last failure carries no text of its own, so its report has to end after the message number; if
// the text of the first had been kept, it would read "message 1injected" again.
TEST(TresselSend, ASuccessAfterAFailureClearsTheErrorText) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                        "def send(msg_id, data, err):\n"
                                        "    if err == 1:\n"
                                        "        raise ValueError('injected')\n"
                                        "    return err != 2\n"
                                        "proxybus.setSendCallback(ID, send)\n"));
    ASSERT_TRUE(driver->Start());
    unsigned char bytes[] = {9};
    EXPECT_FALSE(driver->Send(1, bytes, 1, 1));
    EXPECT_TRUE(driver->Send(1, bytes, 1, -1));
    EXPECT_FALSE(driver->Send(1, bytes, 1, 2));
    EXPECT_THAT(driver.equipment().errorTexts(BUS_ERROR_HIGH),
                ElementsAre("on transmission of message 1injected", "on transmission of message 1"));
}

// A send callback that fails the same way on every frame is told once,
// with its reason; the identical failures that follow are counted, each
// still a failed send, and the count is told when another failure comes or
// the bus stops.
TEST(TresselSend, IdenticalFailuresAreToldOnceAndCountedUntilTheStop) {
    // One row per way to fail. The two texts differ for sys.exit: the exception is kept from
    // ending the process and told in a line of the driver's own, while the count names it by type
    // and value.
    struct Row {
        const char* name;
        const char* fails;  // the body of send for err == 1
        const char* told;   // the last line of the first failure
        const char* kind;   // as the count names it
    } rows[] = {
        {"raises", "raise IOError('line down')", "OSError: line down", "OSError: line down"},
        {"exits", "sys.exit(7)", "proxybus: SystemExit ignored in a bus driver callable: 7", "SystemExit: 7"},
    };
    // Each row gets a new driver, so its counters and its told failures start from nothing.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        TestDriver driver;
        ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                            "import sys\n"
                                            "report(ID)\n"
                                            "def send(msg_id, data, err):\n"
                                            "    if err == 1:\n"
                                            "        " + row.fails + "\n"
                                            "    raise ValueError('other')\n"
                                            "proxybus.setSendCallback(ID, send)\n"));
        // Checked first because the next line reads element 0.
        ASSERT_EQ(driver.reports().size(), 1u);
        const std::string id = driver.reports()[0];
        ASSERT_TRUE(driver->Start());
        unsigned char bytes[] = {9};
        ::testing::internal::CaptureStderr();
        // Five equal failures: the first is told and the other four are only counted. This gives
        // the "4 more times" expected below.
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(driver->Send(1, bytes, 1, 1));
        const std::string firstFive = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        // Two failures of another kind. The first one brings out the count of the earlier kind and
        // is then told itself; the second is counted, and its count of 1 waits for the stop.
        EXPECT_FALSE(driver->Send(1, bytes, 1, 2));
        EXPECT_FALSE(driver->Send(1, bytes, 1, 2));
        const std::string other = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        driver->Stop();
        const std::string atStop = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();

        // Suppressing the repeated text does not touch the bookkeeping: 5 + 2 failed sends give
        // seven counted errors and seven high bus errors.
        EXPECT_EQ(driver->MessageError(), 7);
        EXPECT_EQ(driver.equipment().errorTexts(BUS_ERROR_HIGH).size(), 7u);
        EXPECT_THAT(firstFive, ::testing::EndsWith(std::string(row.told) + "\n"));
        // The first and the last place of the text are the same, so it occurs exactly once in the
        // output of five failures.
        EXPECT_EQ(firstFive.find(row.told), firstFive.rfind(row.told)) << firstFive;
        const std::string counted = "proxybus: the send callback of " + id + " failed 4 more times as told (" +
                                    row.kind + ")\n";
        EXPECT_THAT(other, StartsWith(counted));
        EXPECT_THAT(other, ::testing::EndsWith("ValueError: other\n"));
        // Compares the whole output: at the stop the count comes alone, without telling the
        // failure again.
        EXPECT_EQ(atStop, "proxybus: the send callback of " + id +
                              " failed 1 more times as told (ValueError: other)\n");
    }
}

// Each call takes one answer off the list, so the expectations follow it in order. Setting the
// callable must not ask it: that would use up 20000 and bring 1000 one call too early. 2**40 is
// far above 4294967295, the largest value of 32 bits, and is dropped rather than cut.
TEST(TresselClockPeriod, TakesIntegersAndKeepsTheLastGoodPeriod) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder,
                            "answers = [20000, 'fast', -5, 2**40, 1000]\n"
                            "def period():\n"
                            "    return answers.pop(0)\n"
                            "proxybus.setUsClockPeriodCallback(ID, period)\n"));
    EXPECT_EQ(driver->GetClockPeriod(), 20000u);
    EXPECT_EQ(driver->GetClockPeriod(), 20000u);  // a text
    EXPECT_EQ(driver->GetClockPeriod(), 20000u);  // negative
    EXPECT_EQ(driver->GetClockPeriod(), 20000u);  // beyond 32 bits
    EXPECT_EQ(driver->GetClockPeriod(), 1000u);
    EXPECT_EQ(driver->GetClockPeriod(), 1000u);  // the list is empty: the call fails
    EXPECT_EQ(driver->GetClockPeriod(), 1000u);
}

// The callable reports each time it runs. A single "asked" after two queries shows that the second
// answer came from the kept list.
TEST(TresselErrorInjection, TheListIsAskedOnceAndKept) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder,
                            "names = ['Parity', 'Gap']\n"
                            "def injections():\n"
                            "    report('asked')\n"
                            "    return names\n"
                            "proxybus.setOnErrorInjectionListCallback(ID, injections)\n"));
    EXPECT_THAT(driver->GetErrorInjectionList(), ElementsAre("Parity", "Gap"));
    EXPECT_THAT(driver->GetErrorInjectionList(), ElementsAre("Parity", "Gap"));
    EXPECT_THAT(driver.reports(), ElementsAre("asked"));
}

struct InjectionListCase {
    const char* name;
    // A Python expression, pasted behind "return" in the callable.
    const char* answer;
    std::vector<std::string> names;
};

void PrintTo(const InjectionListCase& c, std::ostream* os) { *os << c.answer; }

class TresselInjectionAnswers : public ::testing::TestWithParam<InjectionListCase> {};

// An answer that can't be used gives an empty list and not a failure of the driver, so the test
// compares names alone.
TEST_P(TresselInjectionAnswers, BecomeTheNames) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, std::string("def injections():\n    return ") +
                                        GetParam().answer +
                                        "\nproxybus.setOnErrorInjectionListCallback(ID, injections)\n"));
    EXPECT_EQ(driver->GetErrorInjectionList(), GetParam().names);
}

// TextIsNoList matters because a Python text is a sequence too: without the distinction 'CRC'
// would become the names C, R and C. In a real list the elements are judged one by one: 3 is left
// out, while b'Raw' is kept as a name. Raises divides by zero and ends as no names.
INSTANTIATE_TEST_SUITE_P(
    Answers, TresselInjectionAnswers,
    ::testing::Values(InjectionListCase{"Tuple", "('CRC', 'Sync')", {"CRC", "Sync"}},
                      InjectionListCase{"None", "None", {}},
                      InjectionListCase{"TextIsNoList", "'CRC'", {}},
                      InjectionListCase{"TextsAndBytesOnly", "['CRC', 3, b'Raw']", {"CRC", "Raw"}},
                      InjectionListCase{"Raises", "1 / 0", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers both ways a message can come in: from inside the send callable, on the thread that called
// Send, and from a thread of the script that starts during the load, perhaps before the bus does.
// It also passes the data once as bytes and once as a bytearray.
TEST(TresselReceive, MessagesFromSendAndFromAScriptThreadReachTheEquipment) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                        "import threading\n"
                                        "def send(msg_id, data, err):\n"
                                        "    proxybus.onReceive(ID, msg_id + 100, data)\n"
                                        "    return True\n"
                                        "proxybus.setSendCallback(ID, send)\n"
                                        "def later():\n"
                                        "    proxybus.onReceive(ID, 300, bytearray(b'\\x0a\\x0b'))\n"
                                        "    report('received')\n"
                                        "threading.Thread(target=later).start()\n"));
    ASSERT_TRUE(driver->Start());
    unsigned char bytes[] = {1, 2, 3};
    ASSERT_TRUE(driver->Send(7, bytes, sizeof bytes, -1));
    // The report follows the thread's onReceive, which has counted by then.
    ASSERT_TRUE(driver.waitForReports(1));
    const auto received = driver.equipment().received();
    // Compared without order, since the script's thread may deliver message 300 before or after
    // the send delivers 107, which is 7 + 100.
    EXPECT_THAT(received, ::testing::UnorderedElementsAre(
                              FakeEquipment::Message{107, {1, 2, 3}},
                              FakeEquipment::Message{300, {0x0a, 0x0b}}));
    EXPECT_EQ(driver->MessageRead(), 2);
}

TEST(TresselReceive, AMessageTheEquipmentRejectsCountsAsFailed) {
    TempFolder folder;
    TestDriver driver;
    // Set before the load, because the script reports its message while it is being loaded.
    driver.equipment().acceptMessages = false;
    ASSERT_TRUE(driver.load(folder, "proxybus.onReceive(ID, 4, b'\\x01')\n"));
    EXPECT_EQ(driver->MessageRead(), 0);
    // The fake equipment got the message and answered false. That answer alone moves the message
    // from the read count to the error count and leads to one high bus error.
    EXPECT_EQ(driver->MessageError(), 1);
    EXPECT_EQ(driver.equipment().errorTexts(BUS_ERROR_HIGH).size(), 1u);
}

// The equipment takes the length as an unsigned short, so 65535 bytes is the most it can be told.
// A length of 65539 converted to that type would become 3, and the equipment would see a short
// message that was not sent. The second message sits right on the limit and has to pass.
TEST(TresselReceive, AMessageTooLongForTheEquipmentIsRefusedNotCut) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, "proxybus.onReceive(ID, 4, bytes(65536 + 3))\n"
                                    "proxybus.onReceive(ID, 5, bytes(65535))\n"));
    ASSERT_EQ(driver.equipment().received().size(), 1u);
    EXPECT_EQ(driver.equipment().received()[0].id, 5u);
    EXPECT_EQ(driver.equipment().received()[0].bytes.size(), 65535u);
    EXPECT_EQ(driver->MessageError(), 1);
    EXPECT_THAT(driver.equipment().errorTexts(BUS_ERROR_HIGH),
                ElementsAre("message 4 too long for the bus: 65539 bytes"));
}

// Severity 7 has no level of its own and is raised to high, 2 stays medium and 3 is high. The high
// ones, "seven" and "high", make the error count 2. The script doesn't use report, whose texts
// would appear among these errors.
TEST(TresselBusErrors, SeveritiesAboveMediumBecomeHighAndCountAsFailures) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder,
                            "proxybus.onBusError(ID, 'seven', 7)\n"
                            "proxybus.onBusError(ID, 'medium', 2)\n"
                            "proxybus.onBusError(ID, 'high', 3)\n"
                            "proxybus.onClock(ID)\n"));
    const auto errors = driver.equipment().errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].text, "seven");
    EXPECT_EQ(errors[0].severity, BUS_ERROR_HIGH);
    EXPECT_EQ(errors[1].severity, BUS_ERROR_MEDIUM);
    EXPECT_EQ(errors[2].severity, BUS_ERROR_HIGH);
    EXPECT_EQ(driver->MessageError(), 2);
    EXPECT_EQ(driver.equipment().clocks(), 1);
}

// Stream format, bytes sent and received, and the entries the logger gets:
// 16 bits makes little-endian words, 32 bits the bytes and then double words,
// a short last element is padded with zeros.
struct LogFormatCase {
    // Handed to the fake equipment, which answers it when asked for its stream format.
    int streamFormat;
    std::vector<unsigned char> bytes;
    std::string header;
    // The log entries expected for one direction, in order: the size of an element in bytes, then
    // the elements.
    std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>> entries;  // unit, elements
};

void PrintTo(const LogFormatCase& c, std::ostream* os) { *os << "stream format " << c.streamFormat; }

class TresselLogFormat : public ::testing::TestWithParam<LogFormatCase> {};

TEST_P(TresselLogFormat, SentAndReceivedMessagesAreLoggedInTheStreamUnit) {
    const LogFormatCase& c = GetParam();
    TempFolder folder;
    TestDriver driver;
    // Has to come before the load: the header checked below is in place as soon as the script is
    // loaded.
    driver.equipment().streamFormat = c.streamFormat;
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                        "def send(msg_id, data, err):\n"
                                        "    proxybus.onReceive(ID, msg_id, data)\n"
                                        "    return True\n"
                                        "proxybus.setSendCallback(ID, send)\n"));
    EXPECT_EQ(driver.logger().dataHeader(), c.header);
    ASSERT_EQ(driver->StartLog(0, folder.file("bus.log")), 0);
    ASSERT_TRUE(driver->Start());
    // A copy, because Send takes a pointer to bytes that are not const and the test parameter is
    // const.
    std::vector<unsigned char> bytes = c.bytes;
    ASSERT_TRUE(driver->Send(21, bytes.data(), bytes.size(), -1));

    // The received copy is logged while the send call runs, so before it.
    std::vector<LogEntry> expected;
    // Builds the received entries first, then the sent ones: the script calls onReceive inside its
    // send callable, and the driver logs the sent message after the script has answered. The
    // leading 3 is the status of a message that went through.
    for (bool tx : {false, true})
        for (const auto& [unit, elements] : c.entries)
            expected.push_back(LogEntry{3, tx, 21, unit, elements, ""});
    EXPECT_EQ(driver.logger().entries(), expected);
}

// With 16 bits, bytes 1 and 2 make 0x0201, and the lone 3 becomes 0x0003. With 32 bits, the six
// bytes are logged singly, then as 0x04030201 and, from 5 and 6 with two zeros, 0x00000605. With 8
// bits there is one entry and no header text.
INSTANTIATE_TEST_SUITE_P(
    Formats, TresselLogFormat,
    ::testing::Values(
        LogFormatCase{8, {1, 2, 3}, "", {{1, {1, 2, 3}}}},
        LogFormatCase{16, {1, 2, 3}, "Word 0 .. n", {{2, {0x0201, 0x0003}}}},
        LogFormatCase{32, {1, 2, 3, 4, 5, 6}, "DWord 0 .. n",
                      {{1, {1, 2, 3, 4, 5, 6}}, {4, {0x04030201, 0x00000605}}}}),
    [](const auto& info) { return "StreamFormat" + std::to_string(info.param.streamFormat); });

// A refused message is logged with its bytes like a sent one; the status is what tells them apart,
// 1 here against 3 for a success.
TEST(TresselLog, FailedTransmissionsAreLoggedWithStatusOne) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                        "proxybus.setSendCallback(ID, lambda *a: False)\n"));
    ASSERT_EQ(driver->StartLog(0, folder.file("bus.log")), 0);
    ASSERT_TRUE(driver->Start());
    unsigned char bytes[] = {0x55};
    EXPECT_FALSE(driver->Send(2, bytes, 1, -1));
    // The inner parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(driver.logger().entries(), (std::vector<LogEntry>{{1, true, 2, 1, {0x55}, ""}}));
}

TEST(TresselLog, WithAutomaticLoggingOffTheScriptWritesTheEntries) {
    TempFolder folder;
    TestDriver driver;
    // The stop callable replaces the one of kRunningBus. log_now returns None, so "or True" is
    // what lets the stop succeed after the logging.
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                        "proxybus.setSendCallback(ID, lambda *a: True)\n"
                                        "def log_now():\n"
                                        "    proxybus.onBusLog(ID, 9, True, b'\\x01\\x02')\n"
                                        "    proxybus.onBusLog(ID, 10, 1, b'\\x03')\n"
                                        "proxybus.setStopCallback(ID, lambda: log_now() or True)\n"));
    ASSERT_EQ(driver->StartLog(0, folder.file("bus.log")), 0);
    ASSERT_TRUE(driver->Start());
    unsigned char bytes[] = {0x55};
    ASSERT_TRUE(driver->Send(2, bytes, 1, -1));
    ASSERT_TRUE(driver->Stop());  // automatic logging on: onBusLog writes nothing
    // The one entry is the sent message, written by the driver itself.
    EXPECT_EQ(driver.logger().entries().size(), 1u);

    // The same script with automatic logging turned off. The roles are now swapped: Send leaves no
    // entry, and the two entries come from onBusLog in the stop callable.
    TestDriver manual;
    ASSERT_TRUE(manual.load(folder, std::string(kRunningBus) +
                                        "proxybus.setSendCallback(ID, lambda *a: True)\n"
                                        "proxybus.onSetBusLogAuto(ID, False)\n"
                                        "def log_now():\n"
                                        "    proxybus.onBusLog(ID, 9, True, b'\\x01\\x02')\n"
                                        "    proxybus.onBusLog(ID, 10, 1, b'\\x03')\n"
                                        "proxybus.setStopCallback(ID, lambda: log_now() or True)\n"));
    ASSERT_EQ(manual->StartLog(0, folder.file("manual.log")), 0);
    ASSERT_TRUE(manual->Start());
    ASSERT_TRUE(manual->Send(2, bytes, 1, -1));
    ASSERT_TRUE(manual->Stop());
    // Only True marks a sent message.
    EXPECT_EQ(manual.logger().entries(), (std::vector<LogEntry>{{3, true, 9, 1, {1, 2}, ""},
                                                                 {3, false, 10, 1, {3}, ""}}));
}

TEST(TresselLog, EntriesCarryTheScriptsTimeTag) {
    TempFolder folder;
    TestDriver driver;
    // The first tag, 't1', is used up when the callable is set, so the two sends meet the number
    // 42 and then the end of the iterator.
    ASSERT_TRUE(driver.load(folder, std::string(kRunningBus) +
                                        "tags = iter(['t1', 42])\n"
                                        "proxybus.setSendCallback(ID, lambda *a: True)\n"
                                        "proxybus.setLogTimeTagStringCallback(ID, lambda: next(tags))\n"));
    // Setting the callable asked it once ('t1').
    ASSERT_EQ(driver->StartLog(0, folder.file("bus.log")), 0);
    ASSERT_TRUE(driver->Start());
    unsigned char bytes[] = {1};
    driver->Send(1, bytes, 1, -1);  // 42: not a text
    driver->Send(1, bytes, 1, -1);  // the iterator is exhausted: the call fails
    const auto entries = driver.logger().entries();
    ASSERT_EQ(entries.size(), 2u);
    // Both kinds of bad answer lead to the tag "nan". The entries are still written and the sends
    // still count: a broken time tag costs the tag, not the message.
    EXPECT_EQ(entries[0].timeTag, "nan");
    EXPECT_EQ(entries[1].timeTag, "nan");
    EXPECT_EQ(driver->MessageSent(), 2);
}

// A script thread logs by hand while the time-tag callback logs too: the
// entry made inside the callback would wait for its own time tag. It is
// left out and told once; the thread's entry is written and the driver goes
// at once.
TEST(TresselLog, AnEntryMadeInsideTheTimeTagCallbackIsLeftOutNotWaitedFor) {
    // An entry that waits for itself would hang the test instead of failing a check, so a time
    // limit is set. Declared first, the watchdog outlives the driver and covers its destruction as
    // well.
    testwatch::Watchdog watchdog("a time-tag callback that logs", std::chrono::seconds(60));
    TempFolder folder;
    // Held by pointer so that the test can choose the moment of the destruction, at its end.
    auto driver = std::make_unique<TestDriver>();
    // Setting the callable asks it once, while armed is empty, so nothing is logged then. The
    // worker arms it and logs message 5; this calls tag, which pops the flag and tries to log
    // message 7 from inside. That entry is left out, tag returns 'T', and message 5 is written
    // with it. The flag is gone, so it happens once.
    ASSERT_TRUE(driver->load(folder,
                             "import threading\n"
                             "proxybus.onSetBusLogAuto(ID, False)\n"
                             "armed = []\n"
                             "def tag():\n"
                             "    if armed and armed.pop():\n"
                             "        proxybus.onBusLog(ID, 7, True, b'\\x07')\n"
                             "    return 'T'\n"
                             "proxybus.setLogTimeTagStringCallback(ID, tag)\n"
                             "def worker():\n"
                             "    armed.append(True)\n"
                             "    proxybus.onBusLog(ID, 5, True, b'\\x05')\n"
                             "    report('logged')\n"
                             "def start():\n"
                             "    threading.Thread(target=worker).start()\n"
                             "    return True\n"
                             "proxybus.setStartCallback(ID, start)\n"
                             "proxybus.setStopCallback(ID, lambda: True)\n"));
    ASSERT_EQ((*driver)->StartLog(0, folder.file("bus.log")), 0);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE((*driver)->Start());
    // Kept in a variable and checked two lines below, so the captured stderr is taken back even if
    // the wait fails.
    const bool logged = driver->waitForReports(1);
    const std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(logged);
    EXPECT_EQ(driver->logger().entries(), (std::vector<LogEntry>{{3, true, 5, 1, {5}, "T"}}));
    EXPECT_THAT(told, HasSubstr("a bus log entry made inside the log time-tag callback is left out"));
    // Destroys the driver while the watchdog still runs, so that a destruction stuck on the log
    // would be noticed.
    driver.reset();
}

// A time-tag callable that raises on every entry is told once with its
// traceback, then counted, however often the bus starts and stops; the
// count is told when the driver goes.
TEST(TresselLog, ATimeTagCallbackThatAlwaysFailsIsToldOnceThenCounted) {
    TempFolder folder;
    auto driver = std::make_unique<TestDriver>();
    ::testing::internal::CaptureStderr();
    // The capture is already running here, because the first failure happens during the load, when
    // the callable is set and asked once.
    ASSERT_TRUE(driver->load(folder, std::string(kRunningBus) +
                                         "proxybus.setSendCallback(ID, lambda *a: True)\n"
                                         "def tag():\n"
                                         "    raise RuntimeError('always')\n"
                                         "proxybus.setLogTimeTagStringCallback(ID, tag)\n"
                                         "report(ID)\n"));
    ASSERT_EQ((*driver)->StartLog(0, folder.file("bus.log")), 0);
    unsigned char bytes[] = {1};
    // Three runs of four sends give twelve entries, and each asks for a time tag. The starts and
    // stops between them must not bring the traceback back or split the count.
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE((*driver)->Start());
        for (int i = 0; i < 4; ++i) (*driver)->Send(1, bytes, 1, -1);
        ASSERT_TRUE((*driver)->Stop());
    }
    // Read before the next line destroys the driver, since the reports and the identifier are gone
    // after that.
    const std::string id = driver->reports().at(0);
    // The count is told when the driver goes, so this has to come before the captured text is
    // read. The count of a failing send callable, in contrast, is already told at the stop.
    driver.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::size_t tracebacks = 0;
    // Each search starts one character behind the last hit, so the loop ends when there is no
    // further traceback.
    for (std::size_t at = err.find("Traceback"); at != std::string::npos; at = err.find("Traceback", at + 1))
        ++tracebacks;
    EXPECT_EQ(tracebacks, 1u) << err;
    // Asked once as it was set, then for each of the twelve entries.
    EXPECT_THAT(err, HasSubstr("proxybus: the log time-tag callback of " + id +
                               " failed 12 more times as told (RuntimeError: always)\n"));
}

TEST(TresselLog, WithoutATimeTagCallableTheBridgeAnswersNull) {
    TempFolder folder;
    TestDriver driver;
    ASSERT_TRUE(driver.load(folder, "report(ID)\n"));
    // The script reports its identifier so that the test can find the bridge object behind it.
    ProxyBusPyInterface* bridge =
        ProxyBusPyInterface::get_ProxyBusPyInterfaceById(driver.reports().at(0));
    ASSERT_NE(bridge, nullptr);
    // Without a callable the answer needs no Python, so no session is taken.
    EXPECT_FALSE(bridge->hasTimeTagStringClbk());
    EXPECT_EQ(bridge->getTimeTagString(), "null");
}

TEST(TresselLog, MasterTimeTagNeedsTheScriptsTimeTag) {
    TempFolder folder;
    TestDriver without;
    ASSERT_TRUE(without.load(folder, ""));
    EXPECT_FALSE(without->setAsMasterTimeTag());
    // Without a time-tag callable the driver refuses by itself: the logger is not even asked.
    EXPECT_EQ(without.logger().masterRequests(), 0);

    TestDriver with;
    ASSERT_TRUE(with.load(folder, "proxybus.setLogTimeTagStringCallback(ID, lambda: 'T')\n"));
    // With a callable the logger has the last word: the answer is true at first and turns false
    // once the logger is told to refuse.
    EXPECT_TRUE(with->setAsMasterTimeTag());
    with.logger().answerMaster(false);
    EXPECT_FALSE(with->setAsMasterTimeTag());
}

TEST(TresselLog, StartLogAnswersWhetherTheLogRuns) {
    TempFolder folder;
    TestDriver driver;
    // 0 means that the log runs. An empty file name gives 1, and the driver can still start a log
    // with a proper name afterwards.
    EXPECT_EQ(driver->StartLog(1, ""), 1);
    EXPECT_EQ(driver->StartLog(1, folder.file("bus.log")), 0);
    driver->StopLog();
    EXPECT_FALSE(driver.logger().isStarted());
}

TEST(TresselLoad, TheDescriptionSetsTheModuleConstantsAndAReloadRunsTheScriptAgain) {
    TempFolder folder;
    TestDriver driver;
    std::filesystem::create_directories(folder.file("bus"));
    const std::string description = folder.write("bus/Iface.xml", "<drevik NAME='Left Wing'/>");
    // The script counts its own runs in a global variable, which survives the reload because the
    // session's globals are kept. It also looks for the description's folder in sys.path, with a
    // slash at the end, as the driver enters it. The attribute is written NAME to show that its
    // case does not matter.
    ASSERT_TRUE(driver.load(folder,
                            "import sys\n"
                            "runs = globals().get('runs', 0) + 1\n"
                            "folder = proxybus.__proxy_icdxmlfile__.rsplit('/', 1)[0] + '/'\n"
                            "report('%d|%s|%s|%d|%s' % (runs, proxybus.__proxy_icdinterface__,\n"
                            "    proxybus.__proxy_icdxmlfile__, sys.path.count(folder), sys.path[0] == folder))\n"
                            "report(sys.argv)\n"
                            "report(proxybus.__proxy_version__)\n",
                            description));
    // A reload: the folder goes to the front of sys.path once more, and the
    // remembered script runs again in the same session.
    ASSERT_EQ(driver->LoadICDXML(description, &driver.equipment()), 0);
    // The folder is entered again on each load and not replaced, so its count goes from 1 to 2
    // while it stays at the front.
    EXPECT_THAT(driver.reports(),
                ElementsAre("1|Left Wing|" + description + "|1|True", "['']", "3.0.1",
                            "2|Left Wing|" + description + "|2|True", "['']", "3.0.1"));
}

TEST(TresselLoad, BackslashesInTheDescriptionNameBecomeSlashes) {
    TempFolder folder;
    TestDriver driver;
    const std::string description = folder.write("Iface.xml", "<drevik name='A'/>");
    std::string windowsName = description;
    // Turns the real path into one with backslashes. The script must then see the path exactly as
    // it was before.
    for (char& c : windowsName)
        if (c == '/') c = '\\';
    ASSERT_TRUE(driver.load(folder, "report(proxybus.__proxy_icdxmlfile__)\n", windowsName));
    EXPECT_THAT(driver.reports(), ElementsAre(description));
}

// The interface name comes from the root's "name" attribute, in any case;
// "?" when there is none or the text is no XML.
struct InterfaceNameCase {
    // The test's name. It is separate from the field name below, which holds the interface name
    // expected from the text.
    const char* label;
    const char* text;
    const char* name;
};

void PrintTo(const InterfaceNameCase& c, std::ostream* os) { *os << c.text; }

class TresselInterfaceName : public ::testing::TestWithParam<InterfaceNameCase> {};

TEST_P(TresselInterfaceName, IsReadFromTheRoot) {
    TempFolder folder;
    TestDriver driver;
    const std::string description = folder.write("Iface.xml", GetParam().text);
    ASSERT_TRUE(driver.load(folder, "report(proxybus.__proxy_icdinterface__)\n", description));
    EXPECT_THAT(driver.reports(), ElementsAre(GetParam().name));
}

// Broken has a readable name attribute but a damaged end tag, and gives "?": a name counts only if
// the whole text parses. UnboundPrefix uses a namespace prefix that is declared nowhere, which is
// no error here. In ByteOrderMark the three bytes in front are the UTF-8 mark and are skipped.
INSTANTIATE_TEST_SUITE_P(
    Texts, TresselInterfaceName,
    ::testing::Values(InterfaceNameCase{"LowerCaseName", "<drevik name='Nose'><lowlevel/></drevik>", "Nose"},
                      InterfaceNameCase{"AnyRootAnyCase", "<anything Name='Tail'/>", "Tail"},
                      InterfaceNameCase{"ByteOrderMark", "\xEF\xBB\xBF<drevik name='Bom'/>", "Bom"},
                      InterfaceNameCase{"NoName", "<drevik id='3'/>", "?"},
                      InterfaceNameCase{"NoElement", "<!-- nothing -->", "?"},
                      InterfaceNameCase{"Broken", "<drevik name='Broken'><a></drevik", "?"},
                      InterfaceNameCase{"UnboundPrefix", "<p:drevik name='Unbound'/>", "Unbound"}),
    [](const auto& info) { return std::string(info.param.label); });

// About 21,000 nested elements overflowed the parser's stack and ended the
// process: now a parse error like any other, and the script still runs.
TEST(TresselLoad, DeepNestingIsAParseError) {
    TempFolder folder;
    TestDriver driver;
    std::string deep = "<drevik name='Deep'>";
    // The elements are never closed, so a parser that went on to the end would complain about
    // something else; the message below shows that it gave up on the depth first.
    for (int i = 0; i < 21000; ++i) deep += "<x>";
    const std::string description = folder.write("Iface.xml", deep);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(driver.load(folder, "report(proxybus.__proxy_icdinterface__)\n", description));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The remaining text begins with further <x> elements, so the parser stopped in the middle of
    // the nesting and not at the end of the input.
    EXPECT_THAT(err, StartsWith("Parse error: elements nested too deeply\nAt: <x><x>"));
    EXPECT_THAT(driver.reports(), ElementsAre("?"));
}

TEST(TresselLoad, ANullEquipmentIsRefusedAndLeavesTheDriverWithoutOne) {
    TempFolder folder;
    TestDriver driver;
    // The script reports a clock tick, a message and an error twice: once while it is loaded and
    // once from its start callable. The first time shows that the reports arrive at all, so the
    // unchanged counts after the second mean something.
    ASSERT_TRUE(driver.load(folder,
                            "def tick():\n"
                            "    proxybus.onClock(ID)\n"
                            "    proxybus.onReceive(ID, 4, b'\\x01')\n"
                            "    proxybus.onBusError(ID, 'late', 3)\n"
                            "tick()\n"
                            "proxybus.setStartCallback(ID, lambda: tick() or True)\n"));
    ASSERT_EQ(driver.equipment().clocks(), 1);
    // The call answers false, yet it has an effect: the equipment registered before is dropped and
    // gets nothing from here on.
    EXPECT_FALSE(driver->RegisterToBus(nullptr));
    ASSERT_TRUE(driver->Start());  // the script reports again: nobody hears it
    EXPECT_EQ(driver.equipment().clocks(), 1);
    EXPECT_EQ(driver.equipment().received().size(), 1u);
    EXPECT_EQ(driver.equipment().errorTexts(BUS_ERROR_HIGH).size(), 1u);
}

TEST(TresselLoad, AMissingDescriptionIsRefused) {
    TempFolder folder;
    TestDriver driver;
    // A file that can't be found is refused with -1, unlike one that is found but can't be parsed,
    // which answers 0.
    EXPECT_EQ(driver->LoadICDXML(folder.file("none.xml"), &driver.equipment()), -1);
}

TEST(TresselLoad, AFailingScriptIsReportedAsAHighBusErrorAndAFailedReload) {
    TempFolder folder;
    TestDriver driver;
    const std::string broken = folder.write("broken.py", "import proxybus\nundefined_name\n");
    // Gives the driver its equipment; the error of the failing script below is reported there.
    ASSERT_EQ(driver->LoadICDXML(fixtureDescription(), &driver.equipment()), 0);
    EXPECT_FALSE(driver.proxy().loadPythonFile(broken));
    EXPECT_THAT(driver.equipment().errorTexts(BUS_ERROR_HIGH),
                ElementsAre(HasSubstr("NameError: name 'undefined_name' is not defined")));

    // A script that ran once and fails when the description is read again.
    const std::string flaky = folder.write("flaky.py",
        "runs = globals().get('runs', 0) + 1\n"
        "if runs > 1:\n"
        "    raise RuntimeError('second run')\n");
    ASSERT_TRUE(driver.proxy().loadPythonFile(flaky));
    // The reload runs the remembered script again. Its global counter has survived, so this is run
    // 2 and it raises, which makes the whole reload fail although the description itself is fine.
    EXPECT_EQ(driver->LoadICDXML(fixtureDescription(), &driver.equipment()), -1);
    // Looks at the last error, since the one from broken.py is still in the list before it.
    EXPECT_THAT(driver.equipment().errorTexts(BUS_ERROR_HIGH).back(), HasSubstr("second run"));
}

TEST(TresselDrivers, TwoDriversKeepTheirOwnBridgesAndIdentifiers) {
    TempFolder folder;
    TestDriver first;
    TestDriver second;
    // Both drivers run the same text, so a difference in what they report comes from the drivers
    // and not from the script.
    const char* script =
        "report(ID)\n"
        "proxybus.onClock(ID)\n";
    ASSERT_TRUE(first.load(folder, script));
    ASSERT_TRUE(second.load(folder, script));
    const std::string firstId = first.reports().at(0);
    const std::string secondId = second.reports().at(0);
    EXPECT_THAT(firstId, StartsWith("proxybus#"));
    EXPECT_NE(firstId, secondId);
    // Identifiers are numbered in order of creation.
    const int firstNumber = std::stoi(firstId.substr(9));
    // "proxybus#" has nine characters, so the number starts at position 9, and stoi stops at the @
    // behind it. The check needs the two drivers to be made one directly after the other.
    EXPECT_EQ(std::stoi(secondId.substr(9)), firstNumber + 1);
    EXPECT_EQ(ProxyBusPyInterface::get_ProxyBusPyInterfaceById(firstId)->getIdentifier(), firstId);
    // Each equipment heard one tick: onClock went to the driver named by the identifier and not to
    // the other one.
    EXPECT_EQ(first.equipment().clocks(), 1);
    EXPECT_EQ(second.equipment().clocks(), 1);
    EXPECT_EQ(first.reports().size(), 1u);
}

TEST(TresselDrivers, AScriptThreadOutlivingItsDriverReachesNothing) {
    TempFolder folder;
    // The witness needs to stay alive to the end: once the other driver is gone, its identifier is
    // the late thread's way to tell the test anything.
    TestDriver witness;  // the late thread reports to the test through it
    ASSERT_TRUE(witness.load(folder, "report(ID)\n"));
    const std::string witnessId = witness.reports().at(0);
    // A file serves as the signal to the late thread. It is created after the destruction has
    // returned, so the thread can't call too early.
    const std::string gate = folder.file("driver-destroyed");

    FakeEquipment equipment;
    GenericDriver* driver = ProxyPythonBusDriverNS::CreateGenericDriver();
    ASSERT_EQ(driver->LoadICDXML(fixtureDescription(), &equipment), 0);
    // The thread waits for the gate file, at most 120 seconds, then calls with the identifier of
    // the destroyed driver. The closing "done" goes to the witness from the same thread, so it
    // arrives only if none of the three calls before it raised an error.
    const std::string script = folder.write("late.py",
        "import os, threading, time, proxybus\n"
        "ID = proxybus.__proxy_identifier__\n"
        "def late():\n"
        "    deadline = time.monotonic() + 120\n"
        "    while not os.path.exists(" + ("'" + gate + "'") + ") and time.monotonic() < deadline:\n"
        "        time.sleep(0.01)\n"
        "    proxybus.onClock(ID)\n"
        "    proxybus.onReceive(ID, 1, b'\\x01')\n"
        "    proxybus.onBusError(ID, 'late', 3)\n"
        "    proxybus.onBusError('" + witnessId + "', 'done', 0)\n"
        "threading.Thread(target=late, daemon=True).start()\n");
    ASSERT_TRUE(static_cast<ProxyPythonBusDriver*>(driver)->loadPythonFile(script));
    ProxyPythonBusDriverNS::DestroyGenericDriver(driver);
    folder.write("driver-destroyed", "");

    // Two reports: the witness's own identifier from its load and the "done" of the late thread.
    // Once the second is there, the three late calls have been made, so the empty equipment below
    // is a result and not a matter of timing.
    ASSERT_TRUE(witness.waitForReports(2));
    EXPECT_EQ(equipment.clocks(), 0);
    EXPECT_THAT(equipment.received(), IsEmpty());
    EXPECT_THAT(equipment.errors(), IsEmpty());
}

}  // namespace
