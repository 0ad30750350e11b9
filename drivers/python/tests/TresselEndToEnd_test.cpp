// The sample loop-back script as an interface's bus driver, bound the way the
// main program binds a driver file ending in .py: the linked library makes
// the driver, a handler reads one of the description reader's fixtures, the
// driver reads the same file and runs the script, and a bus object and a bus
// UI object bind it to the handler. Every message the interface sends comes
// back through the script and is decoded into the handler's fields.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BoundInterface.h"
#include "ProxyPythonBusDriver.h"

namespace {

const std::string kScript = std::string(EXAMPLES_DIR) + "/loopback_bus_driver.py";
const std::string kDescription = std::string(DREVIK_FIXTURES_DIR) + "/all_types.xml";

class TresselEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(driver, nullptr);
        std::string errors;
        ASSERT_TRUE(bound->readDescription(kDescription, &errors)) << errors;
        ASSERT_TRUE(bound->configureDriver(kDescription));
        ASSERT_TRUE(static_cast<ProxyPythonBusDriver*>(driver)->loadPythonFile(kScript))
            << bound->handler()->getBusErrorNotitication();
        ASSERT_TRUE(bound->bind());
        EXPECT_EQ(bound->handler()->getBusClockPeriod(), 20000u);  // the script's period
        ASSERT_TRUE(bound->start());
    }
    void TearDown() override {
        // Stopping the bus ends the script's clock thread; then neither side
        // reaches the other any more and the driver can go.
        EXPECT_TRUE(bound->release());
        ProxyPythonBusDriverNS::DestroyGenericDriver(driver);
        bound.reset();
    }

    // Sets each field of `message` to its text, expecting the field to take it.
    void set(const std::string& message,
             std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [field, text] : values)
            ASSERT_TRUE(bound->field(message, field)->set(text)) << message << "/" << field;
    }
    std::string get(const std::string& message, const std::string& field) {
        return bound->field(message, field)->get();
    }

    GenericDriver* driver = ProxyPythonBusDriverNS::CreateGenericDriver();
    std::unique_ptr<BoundInterface> bound = std::make_unique<BoundInterface>(driver);
};

TEST_F(TresselEndToEnd, CommittedValuesComeBackDecoded) {
    set("Numbers", {{"f_long", "-123456"}, {"f_ulong", "3000000000"}, {"f_long64", "-70000"},
                    {"f_ulong64", "1000"}});
    set("Choices", {{"f_mode", "beta"}, {"f_flag", "false"}, {"f_flag2", "true"}});
    set("Text", {{"f_text", "loop"}});
    ASSERT_TRUE(bound->commit());

    // The script loops each send back inside the send itself, so by the
    // fence every committed message has been received once and decoded.
    for (const char* name : {"Numbers", "Choices", "Text"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bound->message(name)->getMsgSent(), 1);
        EXPECT_EQ(bound->message(name)->getMsgReceived(), 1);
        EXPECT_FALSE(bound->message(name)->isRequested());
    }
    EXPECT_EQ(get("Numbers", "f_long"), "-123456");
    EXPECT_EQ(get("Numbers", "f_ulong"), "3000000000");
    EXPECT_EQ(get("Numbers", "f_long64"), "-70000");
    EXPECT_EQ(get("Numbers", "f_ulong64"), "1000");
    EXPECT_EQ(get("Choices", "f_mode"), "beta");
    EXPECT_EQ(get("Choices", "f_flag"), "false");
    EXPECT_EQ(get("Choices", "f_flag2"), "true");
    EXPECT_EQ(get("Text", "f_text"), "loop");
    for (const char* field : {"f_long", "f_ulong", "f_long64", "f_ulong64"})
        EXPECT_FALSE(bound->field("Numbers", field)->hasPendingChanges()) << field;
    // The virtual message never goes on the bus, so never comes back.
    EXPECT_EQ(bound->message("Simulated")->getMsgReceived(), 0);
    EXPECT_EQ(bound->bus.msgError(), 0);
    EXPECT_EQ(bound->handler()->getBusErrorNotitication(), "");
}

TEST_F(TresselEndToEnd, PeriodicMessagesLoopOnTheScriptsClock) {
    // Status goes out every 5 ticks of the script's clock thread, Reals every
    // 2, with the initial values the first start committed.
    ASSERT_TRUE(bound->waitUntil([&] {
        return bound->message("Status")->getMsgReceived() >= 2 &&
               bound->message("Reals")->getMsgReceived() >= 2;
    }));
    EXPECT_GE(bound->message("Status")->getMsgSent(), 2);
    EXPECT_EQ(get("Status", "f_int"), "-5");
    EXPECT_EQ(get("Status", "f_uint"), "10");
    EXPECT_EQ(get("Status", "f_short"), "-3");
    EXPECT_EQ(get("Status", "f_ushort"), "1234");
    EXPECT_EQ(get("Reals", "f_double"), "2.5");
    // The events of the ticks that sent them are all delivered after a fence.
    ASSERT_TRUE(bound->fence());
    EXPECT_GE(bound->taken(ICD_EVENT_ONBUSCLOCK), 10u);
    EXPECT_GE(bound->taken(ICD_EVENT_ONRECEIVEDMESSAGE), 1u);
}

TEST_F(TresselEndToEnd, TheScriptsErrorInjectionDropsTheLoop) {
    ASSERT_EQ(bound->bus.getErrorInjectionList(), std::vector<std::string>{"Drop message"});
    ASSERT_TRUE(bound->bus.setErrorInjection(0));
    set("Text", {{"f_text", "lost"}});
    ASSERT_TRUE(bound->commit());
    EXPECT_EQ(bound->message("Text")->getMsgSent(), 1);
    EXPECT_EQ(bound->message("Text")->getMsgReceived(), 0);

    ASSERT_TRUE(bound->bus.setErrorInjection(-1));
    set("Text", {{"f_text", "found"}});
    ASSERT_TRUE(bound->commit());
    EXPECT_EQ(bound->message("Text")->getMsgSent(), 2);
    EXPECT_EQ(bound->message("Text")->getMsgReceived(), 1);
    EXPECT_EQ(get("Text", "f_text"), "found");
}

}  // namespace

// ---- the bus logs of both drivers --------------------------------------------

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "FakeEquipment.h"
#include "FullDiskFolder.h"
#include "PennarkLibrary.h"
#include "TempFolder.h"

namespace {

// One driver whose bus log is looked at: how it is made and sends, and what
// a whole line of its log is.
struct LogDriver {
    const char* name;
    const char* header;     // the first line of its log
    const char* lineShape;  // a whole entry line; group 1 its identifier, group 2 its bytes
};

const LogDriver kReplay{"replay driver", "#[Time] [Source] [Id]:Bytes [0..n]",
                        R"(^ *[0-9.]+ \[TX\] \[([0-9]+)\]:((?:[0-9A-F]{2} )*)$)"};
const LogDriver kPython{"Python driver", "TimeTag\tDir\tId\tStatus\t",
                        R"(^[0-9.]+\tTX\t([0-9]+)\t3\t((?:[0-9A-F]{2} )*[0-9A-F]{2})$)"};

// The size of message `id` in the logs below: the line of every third one
// (9 kB) is too long for the room left on a full disk or under the file
// size limit, its bytes are not (the replay driver's output holds two).
std::size_t sizeOf(int id) { return id % 3 == 0 ? 3000 : 8; }

// Runs in a child process, so that a file size limit, a kill or the
// interpreter started by the Python driver touch only it. The driver logs
// into `log`; `steps` sends and changes the disk. The child writes its log
// start answer and the high bus errors its equipment heard to `report`, its
// error stream to `err`.
class LoggingChild {
public:
    LoggingChild(const LogDriver& driver, const TempFolder& folder) : _driver(driver), _folder(folder) {}

    pid_t spawn(const std::string& log, std::function<void(GenericDriver*)> steps, std::function<void()> before = {}) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child != 0) return child;
        const int err = ::open(_folder.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        if (before) before();
        _exit(run(log, steps));
    }

    // Waits for the child; its exit status.
    int wait(pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string err() const { return TempFolder::read(_folder.file("err")); }
    std::string report() const { return TempFolder::read(_folder.file("report")); }

private:
    int run(const std::string& log, const std::function<void(GenericDriver*)>& steps) {
        FakeEquipment equipment;
        PennarkLibrary pennark;
        GenericDriver* driver = nullptr;
        if (&_driver == &kReplay) {
            if (!pennark.resolve()) return 10;
            driver = pennark.create();
            _folder.write("in.txt", "");
            const std::string description = _folder.write(
                "replay.xml", "<?xml version=\"1.0\"?>\n<drevik>\n  <lowlevel>\n    <config input=\"./in.txt\" "
                              "output=\"./out.bin\"/>\n  </lowlevel>\n</drevik>\n");
            if (driver->LoadICDXML(description, &equipment) != 0) return 11;
        } else {
            driver = ProxyPythonBusDriverNS::CreateGenericDriver();
            const std::string script =
                _folder.write("bus.py", "import proxybus\nID = proxybus.__proxy_identifier__\n"
                                        "proxybus.setStartCallback(ID, lambda: True)\n"
                                        "proxybus.setStopCallback(ID, lambda: True)\n"
                                        "proxybus.setSendCallback(ID, lambda *a: True)\n");
            if (driver->LoadICDXML(kDescription, &equipment) != 0) return 11;
            driver->RegisterToBus(&equipment);
            if (!static_cast<ProxyPythonBusDriver*>(driver)->loadPythonFile(script)) return 12;
        }
        driver->RegisterToBus(&equipment);
        if (!driver->Start()) return 13;
        std::ofstream report(_folder.file("report"));
        report << driver->StartLog(3, log) << "\n" << std::flush;
        steps(driver);
        driver->StopLog();
        for (const std::string& text : equipment.errorTexts(BUS_ERROR_HIGH)) report << text << "\n";
        report.close();
        std::fflush(nullptr);
        _exit(0);  // the interpreter and the library stay as they are
    }

    const LogDriver& _driver;
    const TempFolder& _folder;
};

void send(GenericDriver* driver, int id) {
    std::vector<unsigned char> bytes(sizeOf(id), static_cast<unsigned char>(id));
    driver->Send(id, bytes.data(), bytes.size(), -1);
}

// Every line of the log is whole: the header first, then entries of the
// shape of the driver's, each with all the bytes of its message. Answers
// the identifiers logged, in order.
std::vector<int> wholeEntries(const LogDriver& driver, const std::string& log) {
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    EXPECT_TRUE(all.empty() || all.back() == '\n') << "the log ends in a cut line";
    std::vector<int> ids;
    std::istringstream lines(all);
    std::string line;
    EXPECT_TRUE(std::getline(lines, line) && line == driver.header) << line;
    const std::regex shape(driver.lineShape);
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, shape)) {
            ADD_FAILURE() << "not a whole entry: " << line.substr(0, 80);
            continue;
        }
        const int id = std::stoi(match[1].str());
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", id & 0xFF);
        std::string expected;
        for (std::size_t i = 0; i < sizeOf(id); ++i) expected += hex;
        std::string bytes = match[2].str();
        if (bytes.back() != ' ') bytes += ' ';
        EXPECT_EQ(bytes, expected) << "entry " << id << " is not its message";
        ids.push_back(id);
    }
    return ids;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One table over both drivers' logs: on a full disk, with room again, at
// the file size limit, with a header the disk refuses, and killed, every
// line is whole; a line that did not fit is left out, the first one told
// with the reason and the count when the log stops; a log whose header
// cannot be written answers 2 with the reason and leaves no file.
TEST(BusLogsOfBothDrivers, EveryLineWholeEveryLossToldAndTheStartAnsweredAlike) {
    for (const LogDriver* driver : {&kReplay, &kPython}) {
        SCOPED_TRACE(driver->name);
        {
            SCOPED_TRACE("full disk, then room again");
            TempFolder folder;
            FullDiskFolder disk(folder.file("disk"));
            SCOPED_TRACE(disk.how());
            const std::string log = folder.file("disk/bus.log");
            LoggingChild child(*driver, folder);
            const pid_t pid = child.spawn(log, [&](GenericDriver* d) {
                disk.leaveRoom(4096);
                for (int id = 1; id <= 9; ++id) send(d, id);  // 3, 6 and 9 do not fit
                disk.lift();
                for (int id = 10; id <= 12; ++id) send(d, id);
            });
            ASSERT_EQ(child.wait(pid), 0) << child.err();
            EXPECT_EQ(wholeEntries(*driver, log), (std::vector<int>{1, 2, 4, 5, 7, 8, 10, 11, 12}));
            const std::string err = child.err();
            EXPECT_EQ(count(err, "bus log " + log + " not written: " + disk.reason() +
                                     " (lines that cannot be written are left out)"),
                      1u)
                << err;
            EXPECT_EQ(count(err, "bus log " + log + ": 3 lines could not be written and were left out"), 1u) << err;
            EXPECT_EQ(child.report().substr(0, 2), "0\n");
        }
        {
            SCOPED_TRACE("file size limit (ulimit -f)");
            TempFolder folder;
            const std::string log = folder.file("bus.log");
            LoggingChild child(*driver, folder);
            const pid_t pid = child.spawn(
                log, [&](GenericDriver* d) { for (int id = 1; id <= 8; ++id) send(d, id); },
                [] {
                    std::signal(SIGXFSZ, SIG_IGN);
                    rlimit limit{};
                    ::getrlimit(RLIMIT_FSIZE, &limit);
                    limit.rlim_cur = 8192;
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                });
            ASSERT_EQ(child.wait(pid), 0) << child.err();
            const std::vector<int> ids = wholeEntries(*driver, log);
            EXPECT_EQ(ids, (std::vector<int>{1, 2, 4, 5, 7, 8}));
            const std::string err = child.err();
            EXPECT_EQ(count(err, " not written: File too large (lines that cannot be written are left out)"), 1u)
                << err;
            EXPECT_EQ(count(err, "bus log " + log + ": 2 lines could not be written and were left out"), 1u) << err;
        }
        {
            SCOPED_TRACE("header refused");
            TempFolder folder;
            FullDiskFolder disk(folder.file("disk"));
            if (!disk.mounted()) GTEST_SKIP() << "a full disk needs a tmpfs of its own: " << disk.how();
            disk.fill();
            const std::string log = folder.file("disk/bus.log");
            LoggingChild child(*driver, folder);
            const pid_t pid = child.spawn(log, [&](GenericDriver* d) { send(d, 1); });
            ASSERT_EQ(child.wait(pid), 0) << child.err();
            const std::string reason = "bus log " + log + " not written: No space left on device";
            EXPECT_EQ(child.report(), "2\n" + reason + "\n") << "the start answers 2 and tells the equipment why";
            EXPECT_EQ(count(child.err(), reason), 1u) << child.err();
            EXPECT_EQ(disk.files(), std::vector<std::string>{}) << "no empty log is left";
        }
        {
            SCOPED_TRACE("killed while logging");
            TempFolder folder;
            const std::string log = folder.file("bus.log");
            LoggingChild child(*driver, folder);
            // Lines of frames of ordinary size: one write each, which a kill
            // does not cut (a write of many pages may be cut between them).
            const pid_t pid = child.spawn(log, [&](GenericDriver* d) {
                for (int id = 1;; id = id % 200 + 1)
                    if (id % 3 != 0) send(d, id);
            });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            struct stat st {};
            while ((::stat(log.c_str(), &st) != 0 || st.st_size < 200000) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::kill(pid, SIGKILL);
            child.wait(pid);
            EXPECT_GT(wholeEntries(*driver, log).size(), 10u);
        }
    }
}

}  // namespace
