#pragma once
#include <string>

// Puts `folder` first on the process's PATH (folder, ":", the old value; the
// folder alone when PATH was not set) and appends it to the interpreter's
// global path list when the interpreter runs, so that libraries and Python
// modules beside a loaded library are found.
void addLibrarySearchPath(std::string folder);
