// Driver libraries built only for tests, one per fault of the loader's and
// the binder's error paths (chosen by TEST_DRIVER_KIND at build time), and a
// sound one that can serve as the master time tag.
//
// Kinds: 0 sound; 1 no GetGenericDriverAPIVersion; 2 another version text;
// 3 create returns null; 4 LoadICDXML fails; 5 RegisterToBus fails;
// 6 destroy throws; 7 create crashes; 8 Stop raises a state request.

#include "FakeGenericDriver.h"
#include "GenericDriverEntry.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#ifndef TEST_DRIVER_KIND
#error TEST_DRIVER_KIND must be defined
#endif

namespace {

class TestDriver : public FakeMasterTimeTagDriver {
public:
    TestDriver()
    {
        if (TEST_DRIVER_KIND == 4)
            setLoadResult(-1);
        if (TEST_DRIVER_KIND == 5)
            setRegisterResult(false);
    }
    bool Stop() override
    {
        const bool result = FakeGenericDriver::Stop();
        // A driver that tells its equipment about the stop while it stops:
        // the event reaches the handler while the program shuts down.
        if (TEST_DRIVER_KIND == 8 && equipment())
            equipment()->OnChangeStateRequest(STATE_REQUEST_STOP);
        return result;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) GenericDriver* CreateGenericDriver()
{
    if (TEST_DRIVER_KIND == 3)
        return nullptr;
    if (TEST_DRIVER_KIND == 7) {
        // A real fault (an address the compiler cannot see is invalid).
        volatile std::uintptr_t nowhere = 16;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
    }
    return new TestDriver();
}

extern "C" __attribute__((visibility("default"))) int DestroyGenericDriver(GenericDriver* driver)
{
    if (TEST_DRIVER_KIND == 6)
        throw std::runtime_error("test driver refuses to be destroyed");
    delete driver;
    return 0;
}

#if TEST_DRIVER_KIND != 1
extern "C" __attribute__((visibility("default"))) std::string GetGenericDriverAPIVersion()
{
    if (TEST_DRIVER_KIND == 2)
        return "$Revision: 100000 $";
    return GENERIC_DRIVER_API_VERSION;
}
#endif
