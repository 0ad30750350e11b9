#include "DummyRecordLine.h"

#include <cstdint>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks a line from `at` to `end`; every step stays inside.
struct Cursor {
    const char* at;
    const char* end;

    // Skips blanks; true when at least one was skipped.
    bool skipBlanks() {
        const char* start = at;
        while (at < end && isBlank(*at)) ++at;
        return at != start;
    }

    // The characters up to the next blank or the end.
    std::string word() {
        const char* start = at;
        while (at < end && !isBlank(*at)) ++at;
        return std::string(start, at);
    }
};

// An unsigned decimal number, digits only. With `limit`, also false when
// its value is beyond it.
bool readNumber(const std::string& text, std::uint64_t limit, std::uint64_t* value) {
    if (text.empty()) return false;
    std::uint64_t n = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        n = n * 10 + std::uint64_t(c - '0');
        if (n > limit) return false;
    }
    *value = n;
    return true;
}

// Whether every character of `text` is a digit, whatever its length.
bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!isDigit(c)) return false;
    return true;
}

// The bytes of a byte text; false when a token is not one or two
// hexadecimal digits.
bool readBytes(const std::string& text, std::vector<unsigned char>* bytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(':', i);
        if (end == std::string::npos) end = text.size();
        const std::size_t size = end - i;
        if (size > 2) return false;
        int value = 0;
        for (std::size_t k = i; k < end; ++k) {
            const int digit = hexDigit(text[k]);
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        if (size > 0) bytes->push_back(static_cast<unsigned char>(value));
        i = end + 1;
    }
    return true;
}

}  // namespace

DummyRecordLine DummyRecordLine::parse(const char* line, std::size_t size) {
    DummyRecordLine record;
    Cursor cursor{line, line + size};
    cursor.skipBlanks();
    const std::string timeTag = cursor.word();
    if (!cursor.skipBlanks()) return record;
    const std::string id = cursor.word();
    if (!cursor.skipBlanks()) return record;
    std::string byteText = cursor.word();
    cursor.skipBlanks();
    std::uint64_t idValue = 0;
    std::vector<unsigned char> bytes;
    if (cursor.at != cursor.end || !allDigits(timeTag) || !readNumber(id, UINT32_MAX, &idValue) ||
        byteText.empty() || !readBytes(byteText, &bytes))
        return record;
    record.id = static_cast<unsigned int>(idValue);
    record.byteText = std::move(byteText);
    record.bytes = std::move(bytes);
    record.kind = record.bytes.empty() ? NoBytes : Message;
    return record;
}
