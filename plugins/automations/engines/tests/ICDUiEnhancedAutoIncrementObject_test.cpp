// The ramp engine driven by bus clock events through a real dispatcher: the
// values it gives its field tick by tick, what it sends, its reservation of
// the field and its release.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ICDEvents.h"
#include "ICDUiEnhancedAutoIncrementObject.h"
#include "LoadedInterface.h"
#include "StubEventTree.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

constexpr unsigned int kFence = 9999;

// Registered on a field after the engine: on every clock tick it notes the
// field's value, which the engine (registered first) has just set.
class ValueRecorder : public ICDUiObject {
public:
    explicit ValueRecorder(ICDGenericMessageField* field) : _field(field) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        if (event == ICD_EVENT_ONBUSCLOCK) trace.add(_field->get(), event, sequence);
        return true;
    }
    std::vector<std::string> values() { return trace.whoTook(ICD_EVENT_ONBUSCLOCK); }
    stub::Trace trace;

private:
    ICDGenericMessageField* _field;
};

class RampEngine : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureStdout();
        ASSERT_TRUE(iface.load(testDataFile("ramps.xml"))) << iface.handler->getparseXMLError();
        GetCapturedStdout();
        iface.handler->registerUiObject(&events);
        iface.handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);  // clock ticks reach messages from now on
        ASSERT_TRUE(events.waitFor("handler", ICD_EVENT_ONBUSSTARTED));
    }
    void TearDown() override { iface.handler->unregisterUiObject(&events); }

    // Sends `ticks` clock ticks and returns the field's value after each.
    std::vector<std::string> run(ICDGenericMessageField* field, int ticks) {
        ValueRecorder recorder(field);
        field->registerUiObject(&recorder);
        for (int i = 0; i < ticks; ++i) iface.handler->sendICDEvent(ICD_EVENT_ONBUSCLOCK);
        const bool all = recorder.trace.waitUntil(
            [&](const std::vector<stub::Visit>& v) { return v.size() >= static_cast<std::size_t>(ticks); });
        field->unregisterUiObject(&recorder);
        EXPECT_TRUE(all) << "ticks delivered: " << recorder.values().size();
        return recorder.values();
    }

    // Returns once every event queued before has been delivered.
    void drain() {
        const std::size_t before = events.whoTookCount(kFence);
        iface.handler->sendICDEvent(kFence);
        ASSERT_TRUE(events.trace.waitUntil([&](const std::vector<stub::Visit>& visits) {
            std::size_t fences = 0;
            for (const stub::Visit& v : visits) fences += v.event == kFence;
            return fences > before;
        }));
    }

    // Every event of the interface, as the handler's UI objects see them.
    struct EventLog : public ICDUiObject {
        bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
            if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
            trace.add("handler", event, sequence);
            return true;
        }
        bool waitFor(const std::string& who, unsigned int event) { return trace.waitFor(who, event); }
        std::size_t whoTookCount(unsigned int event) { return trace.whoTook(event).size(); }
        stub::Trace trace;
    } events;

    LoadedInterface iface;
};

struct RampCase {
    const char* title;
    const char* field;
    double start, stop, step;
    int cycles;
    std::vector<std::string> values;  // the field's value after each tick
};

TEST_F(RampEngine, FieldTakesTheRampValuesTickByTick) {
    const std::vector<RampCase> cases = {
        {"one cycle restarts after the stop", "level", 0, 3, 1, 1, {"1", "2", "3", "0", "1", "2"}},
        {"two cycles per step", "level", 0, 3, 1, 2, {"0", "1", "1", "2", "2", "3"}},
        {"zero cycles never steps", "level", 5, 9, 1, 0, {"0", "0", "0", "0"}},
        {"step 0 writes the start", "level", 7, 9, 0, 1, {"7", "7", "7"}},
        {"start equal to stop", "level", 4, 4, 1, 1, {"4", "4", "4"}},
        {"rising wrap through the range top", "level", 50, 10, 3, 1,
         {"53", "56", "59", "62", "65", "68", "71", "74", "77", "80", "83", "86", "89", "92", "95", "98", "2",
          "5", "8"}},
        {"falling wrap through the range bottom", "level", 10, 50, -3, 1, {"7", "4", "1", "98", "95"}},
        {"falling restart below the stop", "level", 10, 0, -2, 1, {"8", "6", "4", "2", "0", "10", "8"}},
        {"double at its step of 0.01", "real", 1234.5678, 5000, 0, 1, {"1234.57", "1234.57"}},
        // Every digit of the running value reaches the field: a float ramp
        // beyond 2^24 takes each whole step its raw carries, a double one of
        // halves beyond 999999 takes each half step.
        {"float beyond 2^24", "f_float", 16777200, 16777300, 1, 1,
         {"16777201", "16777202", "16777203", "16777204", "16777205", "16777206"}},
        {"halves beyond six digits", "halves", 999999, 1000000, 0.5, 1,
         {"999999.5", "1e+06", "999999", "999999.5"}},
        {"tenths add up to one", "real", 0, 5, 0.1, 1,
         {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}},
        {"integer ramp past 999999 keeps every digit", "big", 999998, 2000000, 1, 1,
         {"999999", "1000000", "1000001", "1000002"}},
        // The field holds the step of 0.5 its bits carry; the ramp goes on
        // from its own value, not from the field's.
        {"tenths on a field of halves", "coarse", 0, 5, 0.1, 1,
         {"0", "0", "0.5", "0.5", "0.5", "0.5", "0.5", "1", "1", "1", "1", "1", "1.5"}},
    };
    for (const RampCase& c : cases) {
        SCOPED_TRACE(c.title);
        ICDGenericMessageField* field = iface.field("Tx", c.field);
        ASSERT_NE(field, nullptr);
        field->set(std::string("0"));
        auto engine = std::make_unique<ICDUiEnhancedAutoIncrementObject>(iface.message("Tx"), c.field, c.step,
                                                                         c.start, c.stop, c.cycles);
        ASSERT_EQ(engine->drivenField(), field);
        EXPECT_EQ(run(field, static_cast<int>(c.values.size())), c.values);
        engine.reset();
        drain();
    }
}

// A ramp whose values lie beyond what its field's bits hold is told once,
// when it is made, naming the values beyond (in the field's own short
// text: never hundreds of digits); they are left out without a line on
// each tick, and those within still reach the field.
TEST_F(RampEngine, ValuesBeyondTheFieldAreToldOnceAndLeftOut) {
    struct Case {
        const char* title;
        const char* field;
        double start, stop, step;
        std::string beyond;  // what the warning names
        std::string holds;   // "(low to high)"
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"above the top", "level", 55, 355, 100, "above 255 up to 355", "(0 to 255)", {"155", "255", "255", "55"}},
        {"a short's top", "f_short", 32000, 40000, 300, "above 32767 up to 40000", "(-32768 to 32767)",
         {"32300", "32600", "32600"}},
        {"up to the largest double", "level", 2, 1e308, 100, "above 255 up to 1e+308", "(0 to 255)",
         {"102", "202", "202"}},
        {"below the bottom", "f_short", -32600, -40000, -300, "below -32768 down to -40000", "(-32768 to 32767)",
         {"-32600", "-32600", "-32600"}},
        {"at both ends", "level", -5, 300, 100, "below 0 down to -5 and above 255 up to 300", "(0 to 255)",
         {"95", "195", "195"}},
        {"wholly beyond", "level", 300, 400, 50, "from 300 to 400", "(0 to 255)", {"0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ICDGenericMessageField* field = iface.field("Tx", c.field);
        field->set(std::string(c.values.front() == "-32600" ? "-32600" : "0"));
        CaptureStderr();
        auto engine =
            std::make_unique<ICDUiEnhancedAutoIncrementObject>(iface.message("Tx"), c.field, c.step, c.start, c.stop, 1);
        const std::vector<std::string> values = run(field, static_cast<int>(c.values.size()));
        engine.reset();
        drain();
        EXPECT_EQ(GetCapturedStderr(), "WARNING:: ramp on field '" + std::string(c.field) + "': its values " +
                                           c.beyond + " lie beyond what the field holds " + c.holds +
                                           "; those values are left out\n");
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(RampEngine, AperiodicMessageIsEncodedAndSentAtEveryStep) {
    ICDMessage* tx = iface.message("Tx");
    ICDUiEnhancedAutoIncrementObject engine(tx, "level", 1, 0, 3, 1);
    const std::size_t sendsBefore = events.whoTookCount(ICD_EVENT_SENDMESSAGES);
    run(tx->findMessageField("level"), 2);
    drain();
    EXPECT_EQ(events.whoTookCount(ICD_EVENT_SENDMESSAGES), sendsBefore + 2);
    EXPECT_EQ(tx->getCommittedBytes().at(0), 2);
    EXPECT_TRUE(tx->isRequested());
}

TEST_F(RampEngine, PeriodicMessageIsEncodedButNotSent) {
    ICDMessage* periodic = iface.message("TxPeriodic");
    ASSERT_TRUE(periodic->isPeriodic());
    ICDUiEnhancedAutoIncrementObject engine(periodic, "level", 1, 0, 3, 1);
    const std::size_t sendsBefore = events.whoTookCount(ICD_EVENT_SENDMESSAGES);
    EXPECT_EQ(run(periodic->findMessageField("level"), 3), (std::vector<std::string>{"1", "2", "3"}));
    drain();
    EXPECT_EQ(events.whoTookCount(ICD_EVENT_SENDMESSAGES), sendsBefore);
    EXPECT_EQ(periodic->getCommittedBytes().at(0), 3);
}

TEST_F(RampEngine, ReservedFieldLeavesTheEngineInert) {
    ICDGenericMessageField* field = iface.field("Tx", "level");
    ICDUiObject holder;
    ASSERT_TRUE(field->setReservationTo(&holder));
    const std::size_t registered = field->getUiObjectCount();

    CaptureStderr();
    ICDUiEnhancedAutoIncrementObject engine(iface.message("Tx"), "level", 1, 5, 9, 1);
    EXPECT_EQ(GetCapturedStderr(), "cannot operate on field 'level' ( invalid type or already reserved )\n");
    EXPECT_EQ(engine.drivenField(), nullptr);
    EXPECT_EQ(field->getUiObjectCount(), registered);
    EXPECT_EQ(run(field, 2), (std::vector<std::string>{"0", "0"}));
    EXPECT_FALSE(engine.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, 1u << 30));
    EXPECT_TRUE(field->releaseReservationTo(&holder));
}

TEST_F(RampEngine, DestructionReleasesTheFieldAndRefreshesItsWidgets) {
    ICDGenericMessageField* field = iface.field("Tx", "level");
    const std::size_t registered = field->getUiObjectCount();
    auto engine = std::make_unique<ICDUiEnhancedAutoIncrementObject>(iface.message("Tx"), "level", 1, 0, 3, 1);
    EXPECT_TRUE(field->isReserved());
    EXPECT_EQ(field->getUiObjectCount(), registered + 1);
    const std::size_t refreshesBefore = events.whoTookCount(ICD_EVENT_UPDATEUI);

    engine.reset();
    EXPECT_FALSE(field->isReserved());
    EXPECT_EQ(field->getUiObjectCount(), registered);
    drain();
    EXPECT_EQ(events.whoTookCount(ICD_EVENT_UPDATEUI), refreshesBefore + 1);

    // The field is free for the next engine.
    ICDUiEnhancedAutoIncrementObject next(iface.message("Tx"), "level", 1, 0, 3, 1);
    EXPECT_EQ(next.drivenField(), field);
}

TEST_F(RampEngine, ValidityByMessageKindAndFieldType) {
    struct Case {
        const char* message;
        const char* field;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"Tx", "f_short", true},    {"Tx", "f_ushort", true}, {"Tx", "big", true},
        {"Tx", "level", true},      {"Tx", "f_long", true},   {"Tx", "f_ulong", true},
        {"Tx", "f_float", true},    {"Tx", "real", true},     {"Tx", "f_bool", false},
        {"Tx", "f_long64", false},  {"Tx", "f_text", false},  {"Tx", "absent", false},
        {"Report", "level", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ICDUiEnhancedAutoIncrementObject::isValid(iface.message(c.message), c.field), c.valid)
            << c.message << "/" << c.field;
    EXPECT_FALSE(ICDUiEnhancedAutoIncrementObject::isValid(nullptr, "level"));

    // A refused field makes an inert engine without a word.
    CaptureStderr();
    ICDUiEnhancedAutoIncrementObject engine(iface.message("Tx"), "f_text", 1, 0, 3, 1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(engine.drivenField(), nullptr);
}

}  // namespace
