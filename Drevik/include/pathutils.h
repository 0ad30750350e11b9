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

// What a name leads to when it is no file a user's text can be read from:
// "a FIFO", "a socket", "a character device", "a block device", "a folder";
// "" for a regular file or a name that leads nowhere. Never blocks.
std::string notARegularFile(const std::string& path);

// Opens the regular file `path` for reading without ever waiting: a FIFO
// with no writer, a device or a socket is refused, not waited on. The open
// descriptor (blocking reads, closed on exec), or -1 with `reason` set: the
// system's reason, or "it is a FIFO" and the like.
int openRegularForReading(const std::string& path, std::string* reason);

}  // namespace ICDUtils

#endif  // PATHUTILS_H
