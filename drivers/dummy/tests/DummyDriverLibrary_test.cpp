// The library's exported functions: entry points and timing helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "DummyDriverLibrary.h"
#include "GenericDriverEntry.h"

namespace {

// How %p looks is up to the C library, so the expected lines are built from the live pointer with
// the same format.
std::string addressText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(DummyDriverLibrary, ApiVersionIsExact) {
    EXPECT_EQ(GetGenericDriverAPIVersion(), "$Revision: 122971 $");
    // 10 characters for "$Revision:", 6 for the number, 2 spaces and the closing "$" make 19; a
    // terminating NUL counted into the string would give 20.
    EXPECT_EQ(GetGenericDriverAPIVersion().size(), 19u);
    EXPECT_EQ(GetGenericDriverAPIVersion(), GENERIC_DRIVER_API_VERSION);
}

TEST(DummyDriverLibrary, CreateAndDestroyWriteTheirLines) {
    testing::internal::CaptureStderr();
    GenericDriver* driver = CreateGenericDriver();
    const std::string created = testing::internal::GetCapturedStderr();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(created, "CreateGenericDriver ...\nCreateGenericDriver --> " +
                           addressText(driver) + "\n");
    EXPECT_EQ(driver->GetVersion(), "1.1.0");

    // Taken while the driver still exists: after the destroy call the pointer's value may no
    // longer be used, not even for printing.
    const std::string address = addressText(driver);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DestroyGenericDriver(driver), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DestroyGenericDriver ...\nDestroyGenericDriver --> " + address + "\n");
}

TEST(DummyDriverLibrary, DestroyIgnoresNull) {
    EXPECT_EQ(DestroyGenericDriver(nullptr), 0);
}

TEST(DummyDriverLibrary, EachCreateMakesAnIndependentDriver) {
    GenericDriver* a = CreateGenericDriver();
    GenericDriver* b = CreateGenericDriver();
    ASSERT_NE(a, b);
    unsigned char byte = 1;
    // Neither a description nor an equipment has been given to this driver, and the message still
    // counts as sent.
    a->Send(1, &byte, 1, -1);
    a->Start();
    EXPECT_EQ(a->MessageSent(), 1);
    EXPECT_EQ(b->MessageSent(), 0);
    EXPECT_FALSE(b->IsStarted());
    // This driver is still started here, so its destruction has a running bus to stop; the other
    // one was never started.
    DestroyGenericDriver(a);
    DestroyGenericDriver(b);
}

// A driver that notes what is done to it.
class NotingDriver : public GenericDriver {
public:
    // The list is held by reference and belongs to the test. It has to outlive the driver, whose
    // destructor still writes to it.
    NotingDriver(std::vector<std::string>& notes, bool started)
        : _notes(notes), _started(started) {}
    ~NotingDriver() override { _notes.push_back("destroyed"); }
    bool IsStarted() override {
        _notes.push_back("IsStarted");
        return _started;
    }
    bool Stop() override {
        _notes.push_back("Stop");
        _started = false;
        return true;
    }
    // The overrides from here on give fixed answers and leave no note, so a call to one of them
    // would not show in the compared list.
    int LoadICDXML(std::string, IGenericBusEqp*) override { return 0; }
    bool RegisterToBus(IGenericBusEqp*) override { return true; }
    bool Start() override { return true; }
    bool Send(int, unsigned char*, size_t, int) override { return true; }
    std::uint32_t GetClockPeriod() override { return 0; }
    std::int32_t MessageSent() override { return 0; }
    std::int32_t MessageRead() override { return 0; }
    std::int32_t MessageError() override { return 0; }
    int StartLog(int, std::string) override { return 0; }
    void StopLog() override {}
    std::string GetVersion() override { return ""; }
    std::vector<std::string> GetErrorInjectionList() override { return {}; }

private:
    std::vector<std::string>& _notes;
    bool _started;
};

TEST(DummyDriverLibrary, DestroyStopsAStartedDriverFirst) {
    std::vector<std::string> notes;
    EXPECT_EQ(DestroyGenericDriver(new NotingDriver(notes, true)), 0);
    // The whole list is compared, so order and number count: one question, one stop, then the
    // deletion. Stopping after the deletion or twice would fail.
    EXPECT_EQ(notes, (std::vector<std::string>{"IsStarted", "Stop", "destroyed"}));

    notes.clear();
    // With IsStarted answering false, no "Stop" may appear between the question and the deletion.
    DestroyGenericDriver(new NotingDriver(notes, false));
    EXPECT_EQ(notes, (std::vector<std::string>{"IsStarted", "destroyed"}));
}

TEST(DummyTiming, TimeDifferenceInMicroseconds) {
    struct Case {
        timeval t0, t1;
        std::uint32_t expected;
    };
    // The third row straddles 2^32 = 4294967296: the moments are 4294900000 and 4295100000
    // microseconds, so 32-bit arithmetic would wrap the second one below the first and answer 0.
    // The fourth row's result fits only an unsigned 32-bit number.
    const Case cases[] = {
        {{10, 500}, {10, 1500}, 1000},
        {{10, 900000}, {11, 100000}, 200000},  // microseconds borrow
        // seconds * 1000000 leaves 32 bits between the two moments
        {{4294, 900000}, {4295, 100000}, 200000},
        {{0, 0}, {4000, 0}, 4000000000u},
        {{10, 5}, {10, 5}, 0},  // not later
        {{11, 0}, {10, 0}, 0},  // earlier
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timediff_usec(c.t0, c.t1), c.expected)
            << c.t0.tv_sec << "." << c.t0.tv_usec << " -> " << c.t1.tv_sec << "." << c.t1.tv_usec;
    }
}

TEST(DummyTiming, WaitsLastAtLeastTheirTime) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    uswait_qpc(3000);
    // Only the lower bound is checked: a loaded machine may stretch a wait by any amount, so an
    // upper limit would fail at random.
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(3000));

    start = Clock::now();
    uswait_simple(3999);  // whole milliseconds: 3
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3));
}

}  // namespace
