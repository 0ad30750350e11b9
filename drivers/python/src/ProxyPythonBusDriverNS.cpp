// The entry functions of the library. The main program links them directly
// (the library is not loaded by name), hence their namespace.
#include "ProxyPythonBusDriver.h"

#include "GenericDriverEntry.h"

namespace ProxyPythonBusDriverNS {

GenericDriver* CreateGenericDriver() {
    return new ProxyPythonBusDriver();  // a throwing constructor frees the memory
}

int DestroyGenericDriver(GenericDriver* driver) {
    if (!driver) return 0;
    if (driver->IsStarted()) driver->Stop();
    delete driver;
    return 0;
}

std::string GetGenericDriverAPIVersion() {
    return GENERIC_DRIVER_API_VERSION;
}

}  // namespace ProxyPythonBusDriverNS
