#ifndef DUMMYRECORDLINE_H
#define DUMMYRECORDLINE_H

// One line of a replay file, taken apart. A record is
//
//     <time tag> <identifier> <byte text>
//
// separated and optionally surrounded by blanks (spaces, tabs, the line
// end): the time tag and the identifier unsigned decimal numbers, the
// identifier within 32 bits, and the byte text tokens separated by ":",
// each one or two hexadecimal digits for one byte (empty tokens are
// skipped: "01::02:" is two bytes). Anything else (a sign, a "0x", a third
// digit, a character that is not a digit, a NUL, a word after the bytes)
// makes the line no record: nothing of it is taken.

#include <cstddef>
#include <string>
#include <vector>

struct DummyRecordLine {
    enum Kind {
        NotARecord,  // the line is not a record
        NoBytes,     // a record whose byte text holds only ":"
        Message      // a record with bytes
    };

    Kind kind = NotARecord;
    unsigned int id = 0;
    std::string byteText;  // as the line writes it
    std::vector<unsigned char> bytes;

    // Takes `size` characters of `line` apart; the line may hold NULs and
    // need not end with one. Reads no character outside them.
    static DummyRecordLine parse(const char* line, std::size_t size);
    static DummyRecordLine parse(const std::string& line) { return parse(line.data(), line.size()); }
};

#endif  // DUMMYRECORDLINE_H
