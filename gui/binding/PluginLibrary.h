#pragma once
// Loads a plug-in: a library by path, checked for its three entry points and
// its plug-in API version, or a plug-in script (suffix "py") served by the
// Python plug-in proxy.

#include <QString>

#include <string>

#include "ICDPluginEntry.h"

struct PluginEntries {
    onCreateFn create = nullptr;
    onDestroyFn destroy = nullptr;
};

// The entry points of the plug-in at `path`, or false with the reason in
// `error`. `hostVersion` is the program's own plug-in API version text; a
// library of another version stays loaded. Checks that the file exists;
// the caller checks the item first.
bool loadPluginEntries(const QString& path, const std::string& hostVersion, PluginEntries* entries, QString* error);
