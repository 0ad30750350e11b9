/*
 * Keeps a mutex-guarded map from device and inode to the recording thread, so a file is recognised
 * through any descriptor open on it, whatever its name.
 */
#include "ReservedLogFiles.h"

#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace {

using FileKey = std::pair<dev_t, ino_t>;

std::mutex g_mutex;
std::map<FileKey, std::thread::id> g_reserved;

// Which file `fd` is open on; false when it cannot be told.
bool keyOf(int fd, FileKey* key) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return false;
    *key = {info.st_dev, info.st_ino};
    return true;
}

}  // namespace

namespace ReservedLogFiles {

void add(int fd) {
    FileKey key;
    if (!keyOf(fd, &key)) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Overwrites an entry already there, so a leftover record under a reused inode number passes
    // to the thread recording now.
    g_reserved[key] = std::this_thread::get_id();
}

bool take(int fd) {
    FileKey key;
    if (!keyOf(fd, &key)) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_reserved.find(key);
    // A record of another thread stays in the map for that thread to take.
    if (found == g_reserved.end() || found->second != std::this_thread::get_id()) return false;
    g_reserved.erase(found);
    return true;
}

void drop(int fd) {
    FileKey key;
    if (!keyOf(fd, &key)) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reserved.erase(key);
}

}  // namespace ReservedLogFiles
