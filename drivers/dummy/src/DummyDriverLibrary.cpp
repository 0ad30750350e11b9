// The entry functions through which a program that loads this library by
// name creates and destroys its drivers.
#include "DummyDriverLibrary.h"

#include <cstdio>
#include <memory>

#include "DummyDriver.h"
#include "GenericDriverEntry.h"

GenericDriver* CreateGenericDriver() {
    std::fputs("CreateGenericDriver ...\n", stderr);
    std::fflush(stderr);
    GenericDriver* driver = new DummyDriver();  // a throwing constructor frees the memory
    std::fprintf(stderr, "CreateGenericDriver --> %p\n", static_cast<void*>(driver));
    std::fflush(stderr);
    return driver;
}

int DestroyGenericDriver(GenericDriver* driver) {
    if (!driver) return 0;
    std::fputs("DestroyGenericDriver ...\n", stderr);
    std::fflush(stderr);
    std::fprintf(stderr, "DestroyGenericDriver --> %p\n", static_cast<void*>(driver));
    std::fflush(stderr);
    if (driver->IsStarted()) driver->Stop();
    delete driver;
    return 0;
}

std::string GetGenericDriverAPIVersion() {
    return GENERIC_DRIVER_API_VERSION;
}
