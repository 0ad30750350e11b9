// The driver interface headers stand alone: a driver library includes them and
// nothing else of the core.
#include "genericBusInterface.h"

#include <gtest/gtest.h>

#include <type_traits>

// The codes cross library boundaries as numbers: their values are fixed.
static_assert(BUS_ERROR_NONE == 0 && BUS_ERROR_LOW == 1 && BUS_ERROR_MEDIUM == 2 &&
              BUS_ERROR_HIGH == 3);
static_assert(STATE_REQUEST_RESUME == 0 && STATE_REQUEST_STOP == 1 &&
              STATE_REQUEST_SUSPEND == 2);
static_assert(sizeof(_bus_error_severity) == 4 && sizeof(_eqp_state_request) == 4);
static_assert(std::is_unsigned_v<std::underlying_type_t<_bus_error_severity>>);
static_assert(ICD_ENDIANNESS__LITTLE == 0 && ICD_ENDIANNESS__BIG == 1);
static_assert(ICD_STREAMFORMAT__BYTE == 8 && ICD_STREAMFORMAT__WORD == 16 &&
              ICD_STREAMFORMAT__DWORD == 32);
// 32-bit counters and clock period on every platform.
static_assert(std::is_same_v<decltype(std::declval<GenericDriver&>().GetClockPeriod()),
                             std::uint32_t>);
static_assert(std::is_same_v<decltype(std::declval<GenericDriver&>().MessageSent()),
                             std::int32_t>);
// Drivers never delete the equipment through the callback interface.
static_assert(!std::is_destructible_v<IGenericBusEqp>);
static_assert(std::has_virtual_destructor_v<GenericDriver>);

namespace {

// A driver that implements only what it must.
class MinimalDriver : public GenericDriver {
public:
    explicit MinimalDriver(bool* destroyed) : _destroyed(destroyed) {}
    ~MinimalDriver() override { *_destroyed = true; }
    int LoadICDXML(std::string, IGenericBusEqp*) override { return 0; }
    bool RegisterToBus(IGenericBusEqp* eqp) override { return eqp != nullptr; }
    bool Start() override { return true; }
    bool Stop() override { return true; }
    bool Send(int, unsigned char*, size_t, int) override { return true; }
    std::uint32_t GetClockPeriod() override { return 0x7fffffff; }
    bool IsStarted() override { return false; }
    std::int32_t MessageSent() override { return 0; }
    std::int32_t MessageRead() override { return 0; }
    std::int32_t MessageError() override { return 0; }
    int StartLog(int, std::string) override { return 0; }
    void StopLog() override {}
    std::string GetVersion() override { return "0"; }
    std::vector<std::string> GetErrorInjectionList() override { return {}; }

private:
    bool* _destroyed;
};

TEST(GenericDriver, NotMasterTimeTagUnlessOverridden) {
    bool destroyed = false;
    MinimalDriver driver(&destroyed);
    GenericDriver& generic = driver;
    EXPECT_FALSE(generic.setAsMasterTimeTag());
}

TEST(GenericDriver, DestroyedThroughTheInterface) {
    bool destroyed = false;
    GenericDriver* driver = new MinimalDriver(&destroyed);
    delete driver;
    EXPECT_TRUE(destroyed);
}

}  // namespace
