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
