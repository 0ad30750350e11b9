#ifndef GENERICDRIVERENTRY_H
#define GENERICDRIVERENTRY_H

// The three functions a bus driver library exports under plain names, as the
// program that loads the library resolves them.

#include <string>

class GenericDriver;

// A library is accepted only when its GetGenericDriverAPIVersion() returns
// exactly this text: it proves the library was built against the current
// driver interface.
#define GENERIC_DRIVER_API_VERSION "$Revision: 122971 $"

// A new, independent driver, owned by the caller until it is handed back to
// DestroyGenericDriver of the same library.
using CreateGenericDriverFn = GenericDriver* (*)();
// Stops a started driver, then destroys it; ignores null; returns 0.
using DestroyGenericDriverFn = int (*)(GenericDriver*);
using GetGenericDriverAPIVersionFn = std::string (*)();

#endif  // GENERICDRIVERENTRY_H
