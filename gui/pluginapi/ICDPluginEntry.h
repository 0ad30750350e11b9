#ifndef ICDPLUGINENTRY_H
#define ICDPLUGINENTRY_H

// The three functions a plug-in library exports under plain names, and the
// version text by which the host accepts a library.

#include <string>

#include "ICDPluginObject.h"

// The plug-in API version: the revision text, a blank, "P" and the API's
// major and minor numbers ("$Revision: 122971 $ P8.8"). The host compares a
// library's text with its own, as text. Every binary that compiles the API
// exports its own copy; the host resolves the library's with QLibrary.
extern "C" __attribute__((visibility("default"))) std::string getPluginAPIVersion();

// Makes (or returns) the library's plug-in object; null means failure.
using onCreateFn = ICDPluginObject* (*)();
// Destroys every plug-in object the library made; a second call does nothing.
using onDestroyFn = void (*)();
using getPluginAPIVersionFn = std::string (*)();

#endif  // ICDPLUGINENTRY_H
