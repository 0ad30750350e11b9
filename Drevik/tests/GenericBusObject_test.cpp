// The bus object over a recording fake driver, and without a driver.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Drevik.h"
#include "FakeGenericDriver.h"
#include "GenericBusObject.h"
#include "ICDMessage.h"
#include "LoadedInterface.h"

namespace {

// Every call here takes the path for a null driver. Calls that would need the driver answer with a
// fixed value: false, an empty text or list, -1, or 0x7fffffff for the clock. stop and logStop
// return nothing, so the test only needs them to come back without touching the null pointer.
TEST(GenericBusObjectWithoutDriver, EveryOperationGivesItsNeutralAnswer) {
    GenericBusObject bus(nullptr);
    Drevik handler("H");
    unsigned char byte = 0;
    EXPECT_FALSE(bus.parseXMLConfig("a.xml", &handler));
    EXPECT_FALSE(bus.configure());
    EXPECT_FALSE(bus.bind(&handler));
    EXPECT_FALSE(bus.start());
    bus.stop();
    EXPECT_FALSE(bus.sendMessage(1, &byte, 1));
    EXPECT_EQ(bus.getClockPeriod(), 0x7fffffffu);
    EXPECT_FALSE(bus.isStarted());
    EXPECT_EQ(bus.getVersion(), "");
    EXPECT_EQ(bus.logStart(1, "log.txt"), -1);
    EXPECT_FALSE(bus.logIsStarted());
    bus.logStop();
    EXPECT_EQ(bus.msgSent(), -1);
    EXPECT_EQ(bus.msgReceived(), -1);
    EXPECT_EQ(bus.msgError(), -1);
    EXPECT_TRUE(bus.getErrorInjectionList().empty());
    // The list of injections is empty, so not even index 0 exists. The -1 tried two lines on is
    // accepted all the same, because a negative index selects no injection and needs no entry.
    EXPECT_FALSE(bus.setErrorInjection(0));
    EXPECT_EQ(bus.getErrorInjection(), -1);
    EXPECT_TRUE(bus.setErrorInjection(-1));
    EXPECT_FALSE(bus.setAsMasterLogTimeTag());
    EXPECT_EQ(bus.getLastConfigurationResult(), -1);
    EXPECT_EQ(handler.getBusClockPeriod(), 0x7fffffffu);  // bind changed nothing
}

// The driver's number is stored as it came and the returned bool only tells whether it was
// negative: -1 gives false, while 0 and 3 both give true. A caller that needs the number itself
// has to ask getLastConfigurationResult.
TEST(GenericBusObject, ConfigurationStoresTheDriversAnswer) {
    struct Row { int driverResult; bool answer; };
    for (const Row row : {Row{-1, false}, Row{0, true}, Row{3, true}}) {
        SCOPED_TRACE(row.driverResult);
        // A new driver and bus for each row keep the recorded loads down to one. The driver lives
        // on the stack and is declared before the bus, so it outlives the bus, which must not
        // delete it.
        FakeGenericDriver driver;
        driver.setLoadResult(row.driverResult);
        GenericBusObject bus(&driver);
        Drevik handler("H");
        EXPECT_EQ(bus.parseXMLConfig("a.xml", &handler), row.answer);
        EXPECT_EQ(bus.getLastConfigurationResult(), row.driverResult);
        EXPECT_EQ(driver.loadedFiles(), std::vector<std::string>{"a.xml"});
        EXPECT_EQ(driver.loadedEqps(), std::vector<IGenericBusEqp*>{&handler});
    }
}

// configure joins two stored values: the path, which setXMLConfig can replace, and the equipment
// handed to the latest parseXMLConfig.
TEST(GenericBusObject, ConfigureRereadsTheStoredFileForTheStoredEquipment) {
    FakeGenericDriver driver;
    driver.setLoadResult(5);
    GenericBusObject bus(&driver);
    // No equipment yet: the driver is not asked.
    bus.setXMLConfig("a.xml");
    // The fake would answer 5, so the -1 that remains shows that configure gave up before it
    // reached the driver.
    EXPECT_FALSE(bus.configure());
    EXPECT_EQ(bus.getLastConfigurationResult(), -1);
    EXPECT_TRUE(driver.loadedFiles().empty());

    Drevik handler("H");
    ASSERT_TRUE(bus.parseXMLConfig("a.xml", &handler));
    bus.setXMLConfig("b.xml");
    // The load of a.xml has just stored 5. Changing the answer to -1 shows that configure replaces
    // that result instead of keeping the last good one.
    driver.setLoadResult(-1);
    EXPECT_FALSE(bus.configure());
    EXPECT_EQ(bus.getLastConfigurationResult(), -1);
    EXPECT_EQ(driver.loadedFiles(), (std::vector<std::string>{"a.xml", "b.xml"}));
    EXPECT_EQ(driver.loadedEqps().back(), static_cast<IGenericBusEqp*>(&handler));
}

// Binding has two steps: the driver registers the handler, then the handler receives the driver's
// clock period. An unbound handler reports 0x7fffffff, so 5000 can only have come through bind.
TEST(GenericBusObject, BindRegistersTheHandlerAndHandsItTheClockPeriod) {
    LoadedInterface iface;
    ASSERT_TRUE(iface.load(testDataFile("minimal.xml")));
    FakeGenericDriver driver;
    driver.setClockPeriod(5000);
    GenericBusObject bus(&driver);
    ASSERT_TRUE(bus.bind(iface.handler.get()));
    EXPECT_EQ(driver.registered(), std::vector<IGenericBusEqp*>{iface.handler.get()});
    EXPECT_EQ(iface.handler->getBusClockPeriod(), 5000u);
}

// The clock is handed over only after the driver has accepted the handler; otherwise a refused
// handler would count time with the period of a bus it is not on.
TEST(GenericBusObject, RefusedRegistrationKeepsTheHandlersClock) {
    FakeGenericDriver driver;
    driver.setRegisterResult(false);
    GenericBusObject bus(&driver);
    Drevik handler("H");
    EXPECT_FALSE(bus.bind(&handler));
    EXPECT_EQ(handler.getBusClockPeriod(), 0x7fffffffu);
    EXPECT_FALSE(bus.bind(nullptr));  // the fake refuses a null equipment
}

// The started state guards both calls: stop on a bus that is not running never reaches the driver,
// and a second start answers true without asking it.
TEST(GenericBusObject, StartAndStopOnlyWhenNeeded) {
    FakeGenericDriver driver;
    GenericBusObject bus(&driver);
    bus.stop();
    EXPECT_EQ(driver.stopCalls(), 0);
    EXPECT_TRUE(bus.start());
    EXPECT_TRUE(bus.start());  // already started: Start is not called again
    EXPECT_EQ(driver.startCalls(), 1);
    EXPECT_TRUE(bus.isStarted());
    bus.stop();
    EXPECT_EQ(driver.stopCalls(), 1);
    // The bus was stopped just above, so this start does reach the driver and returns its refusal.
    // Had the state stayed started, the answer would have been true.
    driver.setStartResult(false);
    EXPECT_FALSE(bus.start());
}

// logStart returns the driver's code unchanged, and the flag goes up on 0 but not on 2. Testing
// the return value as a bool would therefore read it the wrong way round.
TEST(GenericBusObject, LogFlagFollowsTheDriversAnswer) {
    FakeGenericDriver driver;
    GenericBusObject bus(&driver);
    driver.setStartLogResult(2);
    EXPECT_EQ(bus.logStart(3, "bus.log"), 2);
    EXPECT_FALSE(bus.logIsStarted());
    driver.setStartLogResult(0);
    EXPECT_EQ(bus.logStart(3, "bus.log"), 0);
    EXPECT_TRUE(bus.logIsStarted());
    bus.logStop();
    EXPECT_FALSE(bus.logIsStarted());
    EXPECT_EQ(driver.stopLogCalls(), 1);
    EXPECT_EQ(driver.logStarts().back(), std::make_pair(3, std::string("bus.log")));
}

TEST(GenericBusObject, PassesCountersVersionAndClock) {
    FakeGenericDriver driver;
    // Three different numbers, so that two counters passed on in the wrong order would show.
    driver.setCounters(7, 8, 9);
    driver.setVersion("v2");
    driver.setClockPeriod(1234);
    GenericBusObject bus(&driver);
    EXPECT_EQ(bus.msgSent(), 7);
    EXPECT_EQ(bus.msgReceived(), 8);
    EXPECT_EQ(bus.msgError(), 9);
    EXPECT_EQ(bus.getVersion(), "v2");
    EXPECT_EQ(bus.getClockPeriod(), 1234u);
}

// With two entries, 0 and 1 can be selected. Index 2 is refused and also drops the current
// selection to -1. Negative indexes skip the range check and are kept as given, so -5 reads back
// as -5.
TEST(GenericBusObject, ErrorInjectionSelection) {
    struct Row { int index; bool answer; int selected; };
    const Row rows[] = {{1, true, 1}, {2, false, -1}, {-1, true, -1}, {0, true, 0}, {-5, true, -5}};
    FakeGenericDriver driver;
    driver.setErrorInjections({"parity", "length"});
    GenericBusObject bus(&driver);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        ASSERT_TRUE(bus.setErrorInjection(0));  // a selection to be replaced
        EXPECT_EQ(bus.setErrorInjection(row.index), row.answer);
        EXPECT_EQ(bus.getErrorInjection(), row.selected);
    }
    EXPECT_EQ(bus.getErrorInjectionList(), (std::vector<std::string>{"parity", "length"}));
}

// The selection is read at the moment of sending: the first message goes out with -1 because
// nothing was selected yet, the second with 1.
TEST(GenericBusObject, SendsWithTheSelectedInjection) {
    FakeGenericDriver driver;
    driver.setErrorInjections({"parity", "length"});
    GenericBusObject bus(&driver);
    unsigned char bytes[] = {1, 2};
    EXPECT_TRUE(bus.sendMessage(4, bytes, 2));
    ASSERT_TRUE(bus.setErrorInjection(1));
    EXPECT_TRUE(bus.sendMessage(5, bytes, 2));
    const auto sent = driver.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].errorInjection, -1);
    EXPECT_EQ(sent[1].errorInjection, 1);
    EXPECT_EQ(sent[1].id, 5);
    EXPECT_EQ(sent[1].bytes, (std::vector<unsigned char>{1, 2}));
}

TEST(GenericBusObject, MasterTimeTagOnlyFromDriversThatOfferIt) {
    FakeGenericDriver plain;
    EXPECT_FALSE(GenericBusObject(&plain).setAsMasterLogTimeTag());
    FakeMasterTimeTagDriver master;
    EXPECT_TRUE(GenericBusObject(&master).setAsMasterLogTimeTag());
    EXPECT_EQ(master.masterCalls, 1);
}

}  // namespace
