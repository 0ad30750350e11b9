#include "pathutils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ICDUtils {

bool dirExists(std::string path) {
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string dirName(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool mkdir(std::string path) {
    std::error_code ec;
    const bool created = std::filesystem::create_directory(path, ec);
    return !created;
}

}  // namespace ICDUtils
