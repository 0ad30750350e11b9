#pragma once
// Binds a bus driver to an interface's handler: a driver library loaded by
// path and checked for its entry points and API version, or a driver script
// (suffix "py") served by the linked Python driver library.

#include "GenericDriverEntry.h"

#include <QString>

class Drevik;
class GenericBusObject;
class GenericDriver;

struct BoundDriver {
    GenericBusObject* bus = nullptr;
    DestroyGenericDriverFn destroy = nullptr;
    GenericDriver* driver = nullptr;
};

// Creates the driver, wraps it in a bus object and has it read the
// interface description (and run its script). On failure returns false with
// the reason in `error` (empty when the create function made no driver); a
// driver made for a binding that then fails is destroyed at once through its
// own library.
bool bindBusDriver(const QString& driverPath, const QString& descriptionPath, Drevik* handler,
                   BoundDriver* bound, QString* error);

// The driver API version text the program requires of driver libraries.
const std::string& hostDriverAPIVersion();
