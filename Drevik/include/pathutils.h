#ifndef PATHUTILS_H
#define PATHUTILS_H

// Small path helpers. They keep no state and accept both slash and backslash
// as separators where the path may come from a Windows-written file.

#include <string>

namespace ICDUtils {

// True when the path exists and is a directory; one trailing slash or
// backslash is accepted.
bool dirExists(std::string path);

// The path with every backslash made a slash, cut after its last slash (the
// slash is kept); "" when the path holds no separator.
std::string dirName(std::string path);

// Creates one directory (not its missing parents). Returns a failure flag:
// false when the directory was created, true when it was not (it exists
// already, or creation failed).
bool mkdir(std::string path);

}  // namespace ICDUtils

#endif  // PATHUTILS_H
