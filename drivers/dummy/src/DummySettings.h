#ifndef DUMMYSETTINGS_H
#define DUMMYSETTINGS_H

// The dummy driver's part of an interface description file: the byte order
// of the replayed records (root attribute `endianness`) and the input and
// output files (`lowlevel/config` attributes `input` and `output`).

#include <cstddef>
#include <optional>
#include <string>

// Byte order of the replayed records; the numbers are the driver's own.
enum DummyByteOrder {
    RAW_BYTE = 0,
    LITTLE_ENDIAN_16 = 1,
    LITTLE_ENDIAN_32 = 2,
    BIG_ENDIAN_16 = 3,
    BIG_ENDIAN_32 = 4
};

// Bytes per block that a byte order swaps as a whole: 1, 2 or 4.
std::size_t blockLengthOf(DummyByteOrder order);

// "rawbyte", "littleendian16", ..., as the settings printout shows it.
const char* byteOrderWord(DummyByteOrder order);

struct DummySettings {
    std::string input;   // empty: no input
    std::string output;  // never empty
    std::optional<DummyByteOrder> byteOrder;  // when the root sets one

    // Reads the settings from the description file `fileName`. False when
    // the file cannot be opened. XML errors are written to the error stream
    // and what was read before them is kept.
    bool read(const std::string& fileName);
};

#endif  // DUMMYSETTINGS_H
