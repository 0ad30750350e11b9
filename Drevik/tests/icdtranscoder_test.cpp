/*
 * Checks the numeric transcoders against a table of worked examples, then by round trips and a few
 * direct tests. Each table row names its value type as text; the main test matches that text to a
 * C++ type, builds the transcoder with make, and check runs a single encode or decode on it.
 * Numbers are stored in the row as double or 64-bit unsigned and turned into the row's type by
 * valueOf. The typed suite then encodes and decodes the same values for ten types, and the closing
 * tests cover error messages, constructor arguments and the string transcoder.
 */
#include "icdtranscoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

// The numeric value of a kind appears in the failure trace, so reordering these changes what a
// trace such as "kind 2" refers to.
enum class Kind { Linear, Swap, BCD, CodeSigned, Real, Spare };
// Decoding has two overloads, one for an unsigned and one for a signed raw value, and they can
// differ: BCD accepts only the unsigned one.
enum class Op { Encode, DecodeUnsigned, DecodeSigned };

// Conversion to unsigned is defined modulo 2^64, so neg(-3) is 0xFFFFFFFFFFFFFFFD. The table needs
// this because its raw fields are unsigned.
constexpr unsigned long long neg(long long v) { return static_cast<unsigned long long>(v); }
// Used by the table below, and initialized before it because both are in the same file in this
// order. Use it only in rows of a floating type, since converting NaN to an integer is undefined.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One example, with its inputs and expected outcome. Fields that a row's kind or operation does
// not use are left at 0. The double fields can hold the figures of the ten types in one table, but
// whole numbers beyond 2^53 are exact only if a double can represent them.
struct Row {
    const char* type;
    Kind kind;
    // Encoding computes (value - offset) / lsb and decoding raw * lsb + offset. With lsb 3 and
    // offset 1, an int 10 gives 9/3 = 3. Going back, 715827882 gives 2147483647, the largest int,
    // and the next raw number is refused. Floating types round instead of truncating: 1.26 / 0.1 =
    // 12.6 becomes 13.
    double lsb, offset;           // linear, swap and IEEE kinds
    // With 4 bytes, 0x11223344 becomes 0x44332211 in blocks of 1 and 0x33441122 in blocks of 2.
    // With 12 BCD decimals, 1.5 is scaled to 1500000000000 and written one digit per nibble. With
    // a bit count of 7 the sign flag is bit 6, so -5 is 0x40 + 5 = 0x45 and the largest magnitude
    // is 63.
    unsigned long long a, b;      // swap: byte count, block; BCD: decimals; sign-magnitude: bit count
    Op op;
    // Converted to the row's type before the call, so for a float row the transcoder sees the
    // nearest float and not the double written here.
    double value;                 // encode input
    // The same bits can mean different numbers to the two decodes. With lsb 0.5 and offset 10,
    // neg(-3) read as signed gives -1.5 + 10 = 8.5, while read as unsigned it gives a value near
    // 9.2e18.
    unsigned long long raw;       // decode input (the signed form takes its two's complement)
    bool ok;
    // Compared over 64 bits, because a negative result is sign-extended beyond the width of its
    // type. An unsigned short 0 with lsb 2 and offset 10 gives -10/2 = -5, expected as neg(-5) and
    // not as 0xFFFB.
    unsigned long long rawOut;    // encode result
    // Looked at only when the row expects success.
    double valueOut;              // decode result
};

// Short names that keep a table row on one line.
constexpr auto E = Op::Encode;
constexpr auto DU = Op::DecodeUnsigned;
constexpr auto DS = Op::DecodeSigned;

// clang-format off
const Row kRows[] = {
    // Linear, floating types: rounded half away from zero.
    {"double", Kind::Linear, 0.1, 0, 0, 0, E, 1.26, 0, true, 13, 0},
    {"double", Kind::Linear, 0.1, 0, 0, 0, E, -1.26, 0, true, neg(-13), 0},
    // 0.35 is three and a half steps of 0.1 as written, whatever the double.
    {"double", Kind::Linear, 0.1, 0, 0, 0, E, 0.35, 0, true, 4, 0},
    {"double", Kind::Linear, 1, 10, 0, 0, E, 1, 0, true, neg(-9), 0},
    {"double", Kind::Linear, -0.1, 0, 0, 0, E, 1, 0, true, neg(-10), 0},
    {"double", Kind::Linear, 0.5, 10, 0, 0, DS, 0, neg(-3), true, 0, 8.5},
    {"double", Kind::Linear, 0.5, 10, 0, 0, DU, 0, neg(-3), true, 0, 18446744073709551613.0 * 0.5 + 10},
    {"double", Kind::Linear, 1, 0, 0, 0, E, 1.5e19, 0, true, 15000000000000000000ULL, 0},
    {"float", Kind::Linear, 0.1f, 0, 0, 0, E, 1.26f, 0, true, 13, 0},
    {"float", Kind::Linear, 0.5f, 10, 0, 0, DS, 0, neg(-3), true, 0, 8.5},
    // Linear, integer types: truncated, never wrapping: a raw number whose
    // value the type cannot hold (in the system's widths) is refused.
    {"int", Kind::Linear, 3, 1, 0, 0, E, 10, 0, true, 3, 0},
    {"int", Kind::Linear, 3, 1, 0, 0, E, -8, 0, true, neg(-3), 0},
    {"int", Kind::Linear, 3, 1, 0, 0, DU, 0, 0x100000002ULL, false, 0, 0},
    {"int", Kind::Linear, 3, 1, 0, 0, DS, 0, 0x100000002ULL, false, 0, 0},
    {"int", Kind::Linear, 3, 1, 0, 0, DS, 0, 715827882, true, 0, 2147483647},
    {"int", Kind::Linear, 3, 1, 0, 0, DS, 0, 715827883, false, 0, 0},
    {"int", Kind::Linear, 2, 10, 0, 0, E, -2147483639, 0, true, neg(-1073741824), 0},
    {"int", Kind::Linear, 1, -1, 0, 0, E, 2147483647, 0, true, 2147483648ULL, 0},
    {"long", Kind::Linear, 3, 1, 0, 0, E, -8, 0, true, neg(-3), 0},
    {"long", Kind::Linear, 3, 1, 0, 0, DS, 0, 0x100000002ULL, false, 0, 0},
    {"long", Kind::Linear, 1, 0, 0, 0, DU, 0, 0xFFFFFFFFULL, false, 0, 0},
    {"unsigned short", Kind::Linear, 200, 0, 0, 0, DU, 0, 400, false, 0, 0},
    {"unsigned short", Kind::Linear, 1, 0, 0, 0, DU, 0, 0xFFFFF, false, 0, 0},
    {"long long", Kind::Linear, 3, 1, 0, 0, E, -8, 0, true, neg(-3), 0},
    {"long long", Kind::Linear, 3, 1, 0, 0, DU, 0, 0x100000002ULL, true, 0, 0x300000007LL},
    {"unsigned short", Kind::Linear, 2, 10, 0, 0, E, 0, 0, true, neg(-5), 0},
    {"short", Kind::Linear, 2, 10, 0, 0, E, 0, 0, true, neg(-5), 0},
    {"short", Kind::Linear, 1, 0, 0, 0, DS, 0, 0x18000ULL, false, 0, 0},
    {"short", Kind::Linear, 1, 0, 0, 0, DS, 0, neg(-32768), true, 0, -32768},
    // A value below the offset of an unsigned type is a negative quotient.
    {"unsigned int", Kind::Linear, 2, 10, 0, 0, E, 0, 0, true, neg(-5), 0},
    {"unsigned long", Kind::Linear, 2, 10, 0, 0, E, 0, 0, true, neg(-5), 0},
    {"unsigned long", Kind::Linear, 1, 0, 0, 0, DU, 0, 0x1FFFFFFFFULL, false, 0, 0},
    {"unsigned long", Kind::Linear, 1, 0, 0, 0, DU, 0, 0xFFFFFFFFULL, true, 0, 4294967295.0},
    {"unsigned long long", Kind::Linear, 2, 10, 0, 0, E, 0, 0, true, neg(-5), 0},
    {"unsigned long long", Kind::Linear, 1, 0, 0, 0, E, 1e19, 0, true, 10000000000000000000ULL, 0},
    // Block swap.
    {"unsigned int", Kind::Swap, 1, 0, 4, 1, E, 0x11223344, 0, true, 0x44332211, 0},
    {"unsigned int", Kind::Swap, 1, 0, 4, 2, E, 0x11223344, 0, true, 0x33441122, 0},
    {"unsigned int", Kind::Swap, 1, 0, 4, 4, E, 0x11223344, 0, true, 0x11223344, 0},
    {"long", Kind::Swap, 1, 0, 4, 1, E, 0x11223344, 0, true, 0x44332211, 0},
    {"unsigned long", Kind::Swap, 1, 0, 4, 2, DU, 0, 0x33441122, true, 0, 0x11223344},
    {"short", Kind::Swap, 1, 0, 2, 1, DS, 0, 0x0080, true, 0, -32768},
    {"unsigned int", Kind::Swap, 1, 0, 2, 1, DU, 0, 0x0080, true, 0, 32768},
    {"unsigned short", Kind::Swap, 1, 0, 2, 1, E, 0x1234, 0, true, 0x3412, 0},
    {"unsigned int", Kind::Swap, 1, 0, 3, 2, E, 0x00112233, 0, true, 0x2233, 0},
    {"unsigned int", Kind::Swap, 1, 0, 2, 4, E, 5, 0, true, 0, 0},
    {"unsigned int", Kind::Swap, 1, 0, 2, 4, E, 0x80000001u, 0, true, ~0ULL, 0},
    {"long", Kind::Swap, 1, 0, 8, 1, E, 0x11223344, 0, true, 0, 0},  // 8 bytes on a 4-byte type: none left
    {"long long", Kind::Swap, 1, 0, 8, 4, E, 0x11223344, 0, true, 0x1122334400000000ULL, 0},
    {"unsigned long long", Kind::Swap, 1, 0, 6, 2, DU, 0, 0x0000AABBCCDDEEFFULL, true, 0, 0xEEFFCCDDAABBULL},
    {"double", Kind::Swap, 1, 0, 2, 1, DS, 0, 0x00FF, true, 0, -256},
    {"unsigned long long", Kind::Swap, 1, 0, 8, 2, E, 0x11223344, 0, true, 0x3344112200000000ULL, 0},
    {"unsigned long long", Kind::Swap, 1, 0, 8, 1, E, 0x11223344, 0, true, 0x4433221100000000ULL, 0},
    {"unsigned long long", Kind::Swap, 1, 0, 6, 3, DU, 0, 0xAABBCCDDEEFFULL, true, 0, 0xDDEEFFAABBCCULL},
    {"long long", Kind::Swap, 1, 0, 6, 3, DS, 0, 0x8000000000FFULL, true, 0, 0xFF800000},  // no sign fill for 3 bytes
    {"long long", Kind::Swap, 1, 0, 3, 1, DS, 0, 0x000080ULL, true, 0, -8388608},
    {"float", Kind::Swap, 1, 0, 4, 1, E, 1, 0, true, 0x01000000, 0},
    // Binary-coded decimal.
    {"int", Kind::BCD, 0, 0, 0, 0, E, 1234, 0, true, 0x1234, 0},
    {"int", Kind::BCD, 0, 0, 0, 0, DU, 0, 0x1234, true, 0, 1234},
    {"int", Kind::BCD, 0, 0, 0, 0, DU, 0, 0x12A4, false, 0, 0},
    {"int", Kind::BCD, 0, 0, 0, 0, DU, 0, 0, true, 0, 0},
    {"int", Kind::BCD, 0, 0, 3, 0, E, 7, 0, true, 7, 0},  // decimals forced to 0
    {"double", Kind::BCD, 0, 0, 12, 0, E, 1.5, 0, true, 0x1500000000000ULL, 0},
    {"double", Kind::BCD, 0, 0, 12, 0, DU, 0, 0x1500000000000ULL, true, 0, 1.5},
    {"float", Kind::BCD, 0, 0, 6, 0, E, 1.5f, 0, true, 0x1500000, 0},
    {"float", Kind::BCD, 0, 0, 6, 0, E, 0.25f, 0, true, 0x250000, 0},
    // A value that is the nearest of its type to a step is sent as that
    // step, though its binary form lies just below it; a value between two
    // steps keeps the step below.
    {"float", Kind::BCD, 0, 0, 6, 0, E, 0.000247, 0, true, 0x247, 0},
    {"double", Kind::BCD, 0, 0, 12, 0, E, 1.999e-9, 0, true, 0x1999, 0},
    {"float", Kind::BCD, 0, 0, 6, 0, E, 19.999999, 0, true, 0x19999998, 0},
    {"float", Kind::BCD, 0, 0, 6, 0, E, 0.0000015, 0, true, 0x1, 0},
    // Long numbers are read exactly, then rounded once to the type.
    {"float", Kind::BCD, 0, 0, 6, 0, DU, 0, 0x19999999, true, 0, 19.999999},
    {"float", Kind::BCD, 0, 0, 6, 0, DU, 0, 0x247, true, 0, 0.000247},
    {"double", Kind::BCD, 0, 0, 12, 0, DU, 0, 0x9999999999999999ULL, true, 0, 9999.999999999999},
    {"short", Kind::BCD, 0, 0, 0, 0, E, 9999, 0, true, 0x9999, 0},
    {"unsigned short", Kind::BCD, 0, 0, 0, 0, DU, 0, 0x65535, true, 0, 65535},
    {"long long", Kind::BCD, 0, 0, 2, 0, E, 12, 0, true, 0x1200, 0},
    {"long long", Kind::BCD, 0, 0, 2, 0, DU, 0, 0x1299, true, 0, 12},
    // The number of decimals never sets the number of steps: 0 is 0 at once,
    // anything else outgrows the 16 digits within 20 steps.
    {"long long", Kind::BCD, 0, 0, 0xFFFFFFFF, 0, E, 0, 0, true, 0, 0},
    {"unsigned long long", Kind::BCD, 0, 0, 0xFFFFFFFF, 0, E, 1, 0, false, 0, 0},
    {"unsigned long long", Kind::BCD, 0, 0, 0, 0, DU, 0, 0x1234567890123456ULL, true, 0, 1234567890123456.0},
    {"unsigned long", Kind::BCD, 0, 0, 0, 0, E, 4294967295.0, 0, true, 0x4294967295ULL, 0},
    {"int", Kind::BCD, 0, 0, 0, 0, DS, 0, 0x1234, false, 0, 0},
    {"double", Kind::BCD, 0, 0, 12, 0, DS, 0, 0x15, false, 0, 0},
    // Sign and magnitude, n = 7.
    {"int", Kind::CodeSigned, 0, 0, 7, 0, E, -5, 0, true, 0x45, 0},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, E, 5, 0, true, 0x05, 0},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, DS, 0, 0x45, true, 0, -5},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, DU, 0, 0x45, true, 0, -5},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, DS, 0, 0x3F, true, 0, 63},
    // Bits above the sign flag are never written: an 8-bit field's top bit
    // (read sign-extended, or not) is no number of the encoding.
    {"int", Kind::CodeSigned, 0, 0, 7, 0, DS, 0, neg(-103), false, 0, 0},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, DU, 0, 0x99, false, 0, 0},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, DU, 0, 0x80, false, 0, 0},
    {"unsigned short", Kind::CodeSigned, 0, 0, 7, 0, DU, 0, 0x45, false, 0, 0},
    {"unsigned short", Kind::CodeSigned, 0, 0, 7, 0, DU, 0, 0x40, true, 0, 0},
    {"int", Kind::CodeSigned, 0, 0, 40, 0, E, 1, 0, false, 0, 0},
    {"int", Kind::CodeSigned, 0, 0, 40, 0, DU, 0, 1, false, 0, 0},
    {"long", Kind::CodeSigned, 0, 0, 40, 0, DS, 0, 1, false, 0, 0},  // long is 32 bits wide
    {"long long", Kind::CodeSigned, 0, 0, 40, 0, E, -5, 0, true, 0x8000000005ULL, 0},
    // A magnitude that reaches the flag would read back as another number.
    {"short", Kind::CodeSigned, 0, 0, 16, 0, E, -32768, 0, false, 0, 0},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, E, 63, 0, true, 0x3F, 0},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, E, 64, 0, false, 0, 0},
    {"int", Kind::CodeSigned, 0, 0, 7, 0, E, -64, 0, false, 0, 0},
    {"unsigned short", Kind::CodeSigned, 0, 0, 7, 0, E, 127, 0, false, 0, 0},
    {"double", Kind::CodeSigned, 0, 0, 7, 0, E, 63.9, 0, true, 0x3F, 0},
    {"double", Kind::CodeSigned, 0, 0, 7, 0, E, -64.0, 0, false, 0, 0},
    {"unsigned short", Kind::CodeSigned, 0, 0, 16, 0, E, 5, 0, true, 5, 0},
    {"double", Kind::CodeSigned, 0, 0, 15, 0, E, -2.9, 0, true, 0x4002, 0},
    {"float", Kind::CodeSigned, 0, 0, 15, 0, DS, 0, 0x4002, true, 0, -2},
    {"double", Kind::CodeSigned, 0, 0, 64, 0, DU, 0, 0x8000000000000005ULL, true, 0, -5},
    // IEEE floating point.
    {"float", Kind::Real, 1, 0, 0, 0, E, 1.0, 0, true, 0x3F800000ULL, 0},
    {"double", Kind::Real, 1, 0, 0, 0, E, 1.0, 0, true, 0x3FF0000000000000ULL, 0},
    {"float", Kind::Real, 1, 0, 0, 0, DU, 0, 0xFFFFFFFF3F800000ULL, true, 0, 1.0},
    {"double", Kind::Real, 1, 0, 0, 0, DS, 0, 0x3FF0000000000000ULL, true, 0, 1.0},
    {"double", Kind::Real, 2, 1, 0, 0, E, 5, 0, true, 0x4000000000000000ULL, 0},
    {"double", Kind::Real, 2, 1, 0, 0, DU, 0, 0x4000000000000000ULL, true, 0, 5},
    {"int", Kind::Real, 1, 0, 0, 0, E, 1, 0, false, 0, 0},
    {"long long", Kind::Real, 1, 0, 0, 0, DU, 0, 0x3FF0000000000000ULL, false, 0, 0},
    // Placeholder.
    {"double", Kind::Spare, 0, 0, 0, 0, E, 1, 0, false, 0, 0},
    {"unsigned short", Kind::Spare, 0, 0, 0, 0, DU, 0, 1, false, 0, 0},
    {"long", Kind::Spare, 0, 0, 0, 0, DS, 0, 1, false, 0, 0},
    // Values that cannot be represented fail instead of hanging or invoking
    // undefined conversions.
    {"double", Kind::Linear, 0, 0, 0, 0, E, 1, 0, false, 0, 0},
    {"int", Kind::Linear, 0, 0, 0, 0, E, 1, 0, false, 0, 0},
    {"unsigned short", Kind::Linear, 0, 0, 0, 0, E, 1, 0, false, 0, 0},
    {"unsigned long long", Kind::Linear, 0, 0, 0, 0, E, 1, 0, false, 0, 0},
    {"int", Kind::Linear, -1, 0, 0, 0, E, -2147483648.0, 0, true, 2147483648ULL, 0},
    {"long", Kind::Linear, -1, 0, 0, 0, E, -2147483648.0, 0, true, 2147483648ULL, 0},
    {"long long", Kind::Linear, -1, 0, 0, 0, E, -9223372036854775808.0, 0, true, 1ULL << 63, 0},
    {"long long", Kind::Linear, 1, 10, 0, 0, E, -9223372036854775808.0, 0, false, 0, 0},
    {"long long", Kind::Linear, 2, 10, 0, 0, DS, 0, 1ULL << 62, false, 0, 0},
    {"float", Kind::Linear, 1e30f, 0, 0, 0, DS, 0, 1ULL << 40, false, 0, 0},
    {"double", Kind::Linear, 1, 0, 0, 0, E, kNaN, 0, false, 0, 0},
    {"double", Kind::Linear, 1, 0, 0, 0, E, kInf, 0, false, 0, 0},
    {"double", Kind::Linear, 1, 0, 0, 0, E, 1e30, 0, false, 0, 0},
    {"float", Kind::Linear, 1e-30f, 0, 0, 0, E, 1e10f, 0, false, 0, 0},
    {"unsigned int", Kind::Swap, 0, 0, 4, 1, E, 1, 0, false, 0, 0},
    {"double", Kind::Real, 0, 0, 0, 0, E, 1, 0, false, 0, 0},
    {"double", Kind::BCD, 0, 0, 12, 0, E, kNaN, 0, false, 0, 0},
    {"double", Kind::BCD, 0, 0, 12, 0, E, kInf, 0, false, 0, 0},
    {"double", Kind::BCD, 0, 0, 12, 0, E, -1.5, 0, false, 0, 0},
    {"double", Kind::BCD, 0, 0, 0, 0, E, 1e16, 0, false, 0, 0},  // 17 digits
    {"float", Kind::BCD, 0, 0, 6, 0, E, 1e38, 0, false, 0, 0},   // scaled beyond float's range
    {"double", Kind::BCD, 0, 0, 12, 0, E, 1e300, 0, false, 0, 0},  // scaled to infinity
    {"double", Kind::BCD, 0, 0, 0, 0, E, 999999999999999.0, 0, true, 0x999999999999999ULL, 0},
    {"int", Kind::BCD, 0, 0, 0, 0, E, -1, 0, false, 0, 0},
    {"unsigned long long", Kind::BCD, 0, 0, 0, 0, E, 1e17, 0, false, 0, 0},
    {"short", Kind::BCD, 0, 0, 0, 0, DU, 0, 0x99999, false, 0, 0},  // more than a short holds
    {"double", Kind::CodeSigned, 0, 0, 7, 0, E, kNaN, 0, false, 0, 0},
    {"double", Kind::CodeSigned, 0, 0, 7, 0, E, -1e30, 0, false, 0, 0},
    {"float", Kind::CodeSigned, 0, 0, 7, 0, E, kInf, 0, false, 0, 0},
    {"int", Kind::CodeSigned, 0, 0, 0, 0, E, 1, 0, false, 0, 0},  // no room for a sign flag
};
// clang-format on

template <class T>
std::unique_ptr<ICDGenericTranscoder<T>> make(const Row& r) {
    // For integer types a fraction is cut off here, so a row with lsb 0.5 would turn into lsb 0,
    // which encoding refuses. Integer rows therefore use whole numbers.
    const T lsb = static_cast<T>(r.lsb), offset = static_cast<T>(r.offset);
    switch (r.kind) {
    case Kind::Linear: return std::make_unique<ICDDefaultTranscoder<T>>(lsb, offset, "Default");
    case Kind::Swap: return std::make_unique<ICDSwapTranscoder<T>>(lsb, offset, r.a, r.b, "SwapTranscoder");
    // BCD and sign-magnitude take neither lsb nor offset, so values in those two fields would have
    // no effect on such a row.
    case Kind::BCD: return std::make_unique<ICDBCDTranscoder<T>>(static_cast<unsigned>(r.a), "BCD");
    case Kind::CodeSigned: return std::make_unique<ICDCodeSignedTranscoder<T>>(static_cast<unsigned>(r.a), "CodeSigned");
    case Kind::Real: return std::make_unique<ICDRealFloatingPointTranscoder<T>>(lsb, offset, "RealFloatingPoint");
    case Kind::Spare: return std::make_unique<ICDSpareTranscoder<T>>("spare");
    }
    // Reached only for a value outside the enum. The caller dereferences the result without a
    // test, so a new kind needs its own case above.
    return nullptr;
}

// Converts a table figure to T. Integers go through a 64-bit type first, because converting a
// double straight to a narrower type it does not fit is undefined.
template <class T>
T valueOf(double v) {
    // NaN and infinity can pass only through this branch, so rows using them must have a floating
    // type.
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(static_cast<long long>(v));
    } else {
        // The unsigned step is needed for figures such as 1e19, which lies above the signed 64-bit
        // maximum. A negative figure would be undefined here, so rows of unsigned types must not
        // contain one.
        return static_cast<T>(static_cast<unsigned long long>(v));
    }
}

// Uses only non-fatal expectations, so it always returns to the loop that is capturing stderr.
template <class T>
void check(const Row& r) {
    auto t = make<T>(r);
    switch (r.op) {
    case Op::Encode: {
        // No row expects this number as its result, so an encode that returned true without
        // writing anything would fail as well.
        unsigned long long raw = 0xDEADBEEF;
        const bool ok = t->encode(valueOf<T>(r.value), &raw);
        EXPECT_EQ(ok, r.ok);
        // Nothing is written on failure.
        EXPECT_EQ(raw, r.ok ? r.rawOut : 0xDEADBEEFu) << std::hex << raw;
        break;
    }
    case Op::DecodeUnsigned:
    case Op::DecodeSigned: {
        // No decode row expects 3, so a decode that reports success but leaves its output alone is
        // noticed.
        T value = T(3);
        // The type of the argument alone selects the overload, which is why the cast matters even
        // though the bits stay the same.
        const bool ok = r.op == Op::DecodeUnsigned ? t->decode(r.raw, &value)
                                                   : t->decode(static_cast<long long>(r.raw), &value);
        EXPECT_EQ(ok, r.ok);
        // The output is not compared after a failure, because a refused decode may already have
        // changed it: BCD leaves the digits it had read so far.
        if (r.ok) {
            EXPECT_EQ(value, valueOf<T>(r.valueOut));
        }
        break;
    }
    }
}

TEST(ICDTranscoder, ExamplesAcrossTheTenTypes) {
    // Counts the rows that found their type. A misspelled type name would match nothing and be
    // skipped in silence, so the total is compared with the table size at the end.
    int matched = 0;
    for (const Row& r : kRows) {
        // std::hex comes after the value, so only the raw number is printed in hexadecimal.
        SCOPED_TRACE(testing::Message() << r.type << " kind " << int(r.kind) << " op " << int(r.op) << " value "
                                        << r.value << " raw " << std::hex << r.raw);
        // Started and ended once per row, since googletest allows only one stderr capture at a
        // time.
        testing::internal::CaptureStderr();  // BCD reports its refusals
// Matches by name and not by width, so int and long rows stay apart even where both are 32 bits
// wide.
#define ICD_CHECK_ROW(T)                                         \
    if (std::string(r.type) == icd_value_traits<T>::name) {      \
        check<T>(r);                                             \
        ++matched;                                               \
    }
        ICD_FOR_EACH_VALUE_TYPE(ICD_CHECK_ROW)
#undef ICD_CHECK_ROW
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(matched, int(sizeof(kRows) / sizeof(kRows[0])));
}

// Every kind, every type: what encode writes, decode reads back.
template <class T>
class EveryType : public testing::Test {};
using TenTypes = testing::Types<double, float, int, unsigned int, long, unsigned long, short, unsigned short,
                                long long, unsigned long long>;
// Instantiates the tests of the suite once per listed type; a type left out of the list is not
// tested here.
TYPED_TEST_SUITE(EveryType, TenTypes);

// The linear transcoder uses lsb 2 here, so its test values must be even: an odd integer would be
// truncated on encoding and come back one lower.
TYPED_TEST(EveryType, EncodeThenDecodeGivesTheValueBack) {
    using T = TypeParam;
    // The swap covers the whole width of the type, so no byte of the value is dropped on the way
    // out.
    const unsigned bytes = icd_value_traits<T>::bytes;
    // The order matters, because the negative test below picks transcoders by index. The IEEE kind
    // is kept out since it refuses integer types; it is tried separately at the end.
    std::unique_ptr<ICDGenericTranscoder<T>> kinds[] = {
        std::make_unique<ICDDefaultTranscoder<T>>(T(2), T(0), "Default"),
        std::make_unique<ICDSwapTranscoder<T>>(T(1), T(0), bytes, 1, "SwapTranscoder"),
        std::make_unique<ICDSwapTranscoder<T>>(T(1), T(0), bytes, 2, "SwapTranscoder"),
        std::make_unique<ICDBCDTranscoder<T>>(0, "BCD"),
        std::make_unique<ICDCodeSignedTranscoder<T>>(icd_value_traits<T>::bits, "CodeSigned"),
    };
    for (auto& t : kinds) {
        // The largest value, 4320, still fits a short. It is 0x10E0, so its two bytes differ and a
        // swap in blocks of 1 really changes it; in BCD the same value is written as 0x4320.
        for (T v : {T(0), T(8), T(98), T(4320)}) {
            unsigned long long raw = 0;
            ASSERT_TRUE(t->encode(v, &raw)) << t->getName() << " " << v;
            // 1 is not among the tested values, so an output that was never written cannot pass
            // for a correct one.
            T back = T(1);
            ASSERT_TRUE(t->decode(raw, &back)) << t->getName();
            EXPECT_EQ(back, v) << t->getName();
        }
        // A null output pointer must make the call return false, whatever the kind.
        EXPECT_FALSE(t->encode(T(1), nullptr));
        EXPECT_FALSE(t->decode(0ULL, nullptr));
        // The signed BCD decode reports its refusal on stderr; the capture keeps that out of the
        // test output.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(t->decode(0LL, nullptr));
        testing::internal::GetCapturedStderr();
    }
    // An ordinary if, so the body is compiled for unsigned types too and merely not run. T(-42) is
    // valid for them, as it wraps. The condition is true for float and double.
    if (std::is_signed_v<T>) {  // negatives survive the signed forms
        // Index 3 is BCD, which has no form for negative numbers and refuses the signed decode.
        for (std::size_t k : {0u, 1u, 2u, 4u}) {
            unsigned long long raw = 0;
            ASSERT_TRUE(kinds[k]->encode(T(-42), &raw)) << kinds[k]->getName();
            T back = T(0);
            // Encoding returns an unsigned number, so the cast is what selects the signed decode.
            // For the linear kind, -42 / 2 = -21 would otherwise be read as a huge positive value.
            ASSERT_TRUE(kinds[k]->decode(static_cast<long long>(raw), &back)) << kinds[k]->getName();
            EXPECT_EQ(back, T(-42)) << kinds[k]->getName();
        }
    }
    // Only float and double have an IEEE form here, so encoding must succeed for exactly those two
    // and fail for the integer types.
    ICDRealFloatingPointTranscoder<T> real(T(1), T(0), "RealFloatingPoint");
    unsigned long long raw = 0;
    EXPECT_EQ(real.encode(T(3), &raw), std::is_floating_point_v<T>);
    // The placeholder fails for every type, and its name is whatever the constructor was given.
    ICDSpareTranscoder<T> spare("mine");
    EXPECT_FALSE(spare.encode(T(3), &raw));
    EXPECT_EQ(spare.getName(), "mine");
}

TEST(ICDTranscoder, BcdReportsWhatItCannotRead) {
    ICDBCDTranscoder<int> bcd(0, "BCD");
    int value = 0;
    testing::internal::CaptureStderr();
    // Digits are read from the lowest nibble up: 4 is taken, then A is 10 and stops the decode.
    // The 2 and the 1 above it are never reached.
    EXPECT_FALSE(bcd.decode(0x12A4ULL, &value));
    // These digits are well formed; it is the signed overload itself that is refused. The output
    // is not touched, so it still holds the 4 from the call before.
    EXPECT_FALSE(bcd.decode(0x1234LL, &value));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ICDBCDTranscoder::out of range 10\n"
              "ICDBCDTranscoder::error : signed number cannot be converted\n");
    // A caller must therefore check the return value before using the output, as false does not
    // mean it is unchanged.
    EXPECT_EQ(value, 4);  // the partial sum up to the bad nibble
}

TEST(ICDTranscoder, ConstructorRulesAndNames) {
    // Decimals are kept for the floating and the 64-bit types. The other types checked here store
    // 0, whatever was asked for. With 2 decimals a long long 12 is written as 0x1200, and 0x1299
    // reads back as 12 because the fraction is cut off.
    EXPECT_EQ(ICDBCDTranscoder<double>(12, "BCD").getDecimals(), 12u);
    EXPECT_EQ(ICDBCDTranscoder<float>(6, "BCD").getDecimals(), 6u);
    EXPECT_EQ(ICDBCDTranscoder<long long>(3, "BCD").getDecimals(), 3u);
    EXPECT_EQ(ICDBCDTranscoder<unsigned long long>(3, "BCD").getDecimals(), 3u);
    EXPECT_EQ(ICDBCDTranscoder<long>(3, "BCD").getDecimals(), 0u);
    EXPECT_EQ(ICDBCDTranscoder<unsigned short>(3, "BCD").getDecimals(), 0u);
    // The sizes are stored as given, even when the byte count is not a multiple of the block size.
    ICDSwapTranscoder<int> swap(1, 0, 3, 2, "SwapTranscoder");
    EXPECT_EQ(swap.getByteCount(), 3u);
    EXPECT_EQ(swap.getBlockSize(), 2u);
    EXPECT_EQ(swap.getName(), "SwapTranscoder");
    EXPECT_EQ(ICDCodeSignedTranscoder<short>(15, "CodeSigned").getBitCount(), 15u);
}

// A zero block size cannot swap; the operation fails and says why, and no
// exception leaves it (it runs on the dispatcher thread).
TEST(ICDTranscoder, ZeroBlockSizeFailsWithoutThrowing) {
    // Construction with a zero block size succeeds; the error appears only when the transcoder is
    // used.
    ICDSwapTranscoder<int> swap(1, 0, 4, 0, "SwapTranscoder");
    unsigned long long raw = 5;
    int value = 5;
    testing::internal::CaptureStderr();
    // The two macros are nested so that one call is checked for both a false result and the
    // absence of an exception.
    EXPECT_NO_THROW(EXPECT_FALSE(swap.encode(1, &raw)));
    EXPECT_NO_THROW(EXPECT_FALSE(swap.decode(1ULL, &value)));
    EXPECT_NO_THROW(EXPECT_FALSE(swap.decode(1LL, &value)));
    // One line is expected per call, so the message is repeated on each use and not only the first
    // time.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "blk must be greater than zero\n"
                                                      "blk must be greater than zero\n"
                                                      "blk must be greater than zero\n");
    EXPECT_EQ(raw, 5u);
    EXPECT_EQ(value, 5);
    // A block of 8 bytes is refused as well, although a 4-byte block on a 4-byte value is accepted
    // and returns it unchanged.
    ICDSwapTranscoder<long long> eight(1, 0, 8, 8, "SwapTranscoder");
    EXPECT_FALSE(eight.encode(1, &raw));
}

TEST(ICDTranscoder, PassThroughStrings) {
    ICDDefaultStringTranscoder t("DeafultStringTranscoder");
    EXPECT_EQ(t.getName(), "DeafultStringTranscoder");
    // Starts non-empty so that encoding an empty string has to replace the old content; empty
    // input counts as success.
    std::string out = "old";
    EXPECT_TRUE(t.encode("", &out));
    EXPECT_EQ(out, "");
    // The explicit length keeps the zero byte inside the string. Built from the literal alone it
    // would end after the first character, and a transcoder that stopped at a zero byte would go
    // unnoticed.
    EXPECT_TRUE(t.decode(std::string("a\0b", 3), &out));
    EXPECT_EQ(out, std::string("a\0b", 3));
    EXPECT_FALSE(t.encode("x", nullptr));
    EXPECT_FALSE(t.decode("x", nullptr));
}

}  // namespace
