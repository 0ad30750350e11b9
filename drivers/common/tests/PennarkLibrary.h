#ifndef PENNARKLIBRARY_H
#define PENNARKLIBRARY_H

// The dummy driver's library for tests: loaded by path and its entry points
// resolved by name, as the main program does, with the loader of the C
// library (so that the sanitizer builds, which have no Qt, use it too).
// Needs PENNARK_LIBRARY_PATH, the library's path.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "GenericDriverEntry.h"
#include "genericBusInterface.h"

#ifndef PENNARK_LIBRARY_PATH
#error "PENNARK_LIBRARY_PATH must name the dummy driver's library"
#endif

// The driver library, loaded by path; its driver is made by its own entry
// point and handed back to its own entry point.
class PennarkLibrary {
public:
    PennarkLibrary() : _handle(dlopen(PENNARK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~PennarkLibrary() {
        if (_handle) dlclose(_handle);
    }
    PennarkLibrary(const PennarkLibrary&) = delete;
    PennarkLibrary& operator=(const PennarkLibrary&) = delete;

    // Resolves the three entry points and checks the interface revision.
    ::testing::AssertionResult resolve() {
        if (!_handle) return ::testing::AssertionFailure() << dlerror();
        create = reinterpret_cast<CreateGenericDriverFn>(dlsym(_handle, "CreateGenericDriver"));
        destroy = reinterpret_cast<DestroyGenericDriverFn>(dlsym(_handle, "DestroyGenericDriver"));
        auto version = reinterpret_cast<GetGenericDriverAPIVersionFn>(
            dlsym(_handle, "GetGenericDriverAPIVersion"));
        if (!create || !destroy || !version)
            return ::testing::AssertionFailure() << "an entry point is missing";
        if (version() != GENERIC_DRIVER_API_VERSION)
            return ::testing::AssertionFailure() << "version " << version();
        return ::testing::AssertionSuccess();
    }

    CreateGenericDriverFn create = nullptr;
    DestroyGenericDriverFn destroy = nullptr;

private:
    void* _handle;
};

#endif  // PENNARKLIBRARY_H
