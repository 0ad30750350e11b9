// The sample driver script of the examples folder, against a fake equipment:
// sent messages come back as received ones, and the clock ticks while the
// bus runs.
#include "TresselTestSupport.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string kExample = std::string(EXAMPLES_DIR) + "/loopback_bus_driver.py";

class LoopbackExample : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(driver->LoadICDXML(fixtureDescription(), &equipment), 0);
        ASSERT_TRUE(driver->RegisterToBus(&equipment));
        ASSERT_TRUE(static_cast<ProxyPythonBusDriver*>(driver)->loadPythonFile(kExample));
    }
    void TearDown() override { ProxyPythonBusDriverNS::DestroyGenericDriver(driver); }

    FakeEquipment equipment;
    GenericDriver* driver = ProxyPythonBusDriverNS::CreateGenericDriver();
};

TEST_F(LoopbackExample, SentMessagesComeBackAndTheClockTicks) {
    EXPECT_EQ(driver->GetClockPeriod(), 20000u);
    EXPECT_THAT(driver->GetErrorInjectionList(), ElementsAre("Drop message"));
    ASSERT_TRUE(driver->Start());
    ASSERT_TRUE(equipment.waitForClocks(3));

    unsigned char bytes[] = {0x10, 0x20, 0x30, 0x40};
    ASSERT_TRUE(driver->Send(7, bytes, sizeof bytes, -1));
    ASSERT_TRUE(driver->Send(8, bytes, 2, 0));  // dropped by the error injection
    ASSERT_TRUE(driver->Send(9, nullptr, 0, -1));  // a request: nothing comes back
    EXPECT_THAT(equipment.received(),
                ElementsAre(FakeEquipment::Message{7, {0x10, 0x20, 0x30, 0x40}}));
    EXPECT_EQ(driver->MessageSent(), 3);
    EXPECT_EQ(driver->MessageRead(), 1);

    ASSERT_TRUE(driver->Stop());
    const int ticks = equipment.clocks();
    // The clock thread has been joined: a reload and a restart start one anew.
    ASSERT_EQ(driver->LoadICDXML(fixtureDescription(), &equipment), 0);
    EXPECT_EQ(equipment.clocks(), ticks);
    ASSERT_TRUE(driver->Start());
    ASSERT_TRUE(equipment.waitForClocks(ticks + 2));
    ASSERT_TRUE(driver->Stop());
    EXPECT_THAT(equipment.errors(), IsEmpty());
}

}  // namespace
