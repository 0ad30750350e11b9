/*
 * Cuts keyword values out by position alone and replaces substrings in a by-value copy.
 */
#include "SvnInfo.h"

#include <utility>

namespace SvnInfo {

namespace {
constexpr unsigned long long kClosingLength = 2;  // " $"
}

std::string getSvnParam(std::string text, unsigned long long pos) {
    if (text.size() <= pos + kClosingLength) return text.substr(pos);
    return text.substr(pos, text.size() - pos - kClosingLength);
}

std::string getSVNUrl(std::string text) {
    return getSvnParam(std::move(text), 10);
}

std::string getSVNDate(std::string text) {
    return getSvnParam(std::move(text), 7);
}

std::string getSVNRevision(std::string text) {
    // For "$Revision: 122971 $", 19 characters long, 19 - 11 - 2 leaves the 6 of 122971.
    return getSvnParam(std::move(text), 11);
}

}  // namespace SvnInfo

std::string ReplaceAll(std::string str, const std::string& from, const std::string& to) {
    // An empty text is found at every position, so the loop below would never end.
    if (from.empty()) return str;
    for (auto pos = str.find(from); pos != std::string::npos;
         pos = str.find(from, pos + to.size())) {
        str.replace(pos, from.size(), to);
    }
    return str;
}
