/*
 * Puts a count of failed lines beside one DriverOutputFile: start() ends a running log before
 * opening the next, append() counts failures, and stop() reports the count and resets it.
 */
#include "BusLogFile.h"

int BusLogFile::start(const std::string& path, const std::string& header, std::string* why) {
    why->clear();
    // Comes before openNew(), which replaces the path, so the text still names the old log.
    const std::string ended = stop();
    if (!_file.openNew(path)) {
        *why = "bus log " + path + " not opened: " + _file.error();
    } else if (!_file.append(header.data(), header.size())) {
        *why = "bus log " + _file.path() + " not written: " + _file.error();
        _file.discard();
    } else {
        return kStarted;
    }
    if (!ended.empty()) *why = ended + "; " + *why;
    return kNotStarted;
}

std::string BusLogFile::stop() {
    std::string told;
    if (_file.isOpen() && _left_out > 0)
        told = "bus log " + _file.path() + ": " + std::to_string(_left_out) +
               (_left_out == 1 ? " line could not be written and was left out"
                               : " lines could not be written and were left out");
    _file.close();
    _left_out = 0;
    return told;
}

bool BusLogFile::append(const std::string& line, std::string* told) {
    if (!_file.isOpen()) return false;
    if (_file.append(line.data(), line.size())) return true;
    // The post-increment lets only the first failure see 0; a null `told` uses up that turn too.
    if (_left_out++ == 0 && told != nullptr)
        *told = "bus log " + _file.path() + " not written: " + _file.error() +
                " (lines that cannot be written are left out)";
    return false;
}
