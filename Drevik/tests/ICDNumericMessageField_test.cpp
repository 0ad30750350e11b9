#include "ICDNumericMessageField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "ICDNumericEncoding.h"

using fieldtest::Bytes;
using fieldtest::RecordingParent;

namespace {

// What differs between the ten instances.
template <class T> struct Expect;
template <> struct Expect<short> { static constexpr int type = 503, mask = 1087; static constexpr bool isSigned = true; };
template <> struct Expect<unsigned short> { static constexpr int type = 504, mask = 1087; static constexpr bool isSigned = false; };
template <> struct Expect<int> { static constexpr int type = 505, mask = 1087; static constexpr bool isSigned = true; };
template <> struct Expect<unsigned int> { static constexpr int type = 506, mask = 1087; static constexpr bool isSigned = false; };
template <> struct Expect<long> { static constexpr int type = 507, mask = 11; static constexpr bool isSigned = true; };
template <> struct Expect<unsigned long> { static constexpr int type = 508, mask = 11; static constexpr bool isSigned = false; };
template <> struct Expect<long long> { static constexpr int type = 509, mask = 11; static constexpr bool isSigned = true; };
template <> struct Expect<unsigned long long> { static constexpr int type = 510, mask = 11; static constexpr bool isSigned = false; };
template <> struct Expect<float> { static constexpr int type = 511, mask = 11; static constexpr bool isSigned = true; };
template <> struct Expect<double> { static constexpr int type = 512, mask = 11; static constexpr bool isSigned = true; };

template <class T>
class NumericFieldTypes : public ::testing::Test {};
using NumericTenTypes = ::testing::Types<short, unsigned short, int, unsigned int, long, unsigned long,
                                  long long, unsigned long long, float, double>;
TYPED_TEST_SUITE(NumericFieldTypes, NumericTenTypes);

// An 8-bit field at bit 4 with weight 1 and offset 0; the floating kinds get
// a negative range minimum, so all signed types are signed here.
template <class T>
ICDNumericMessageField<T> makeField(bool readOnly = false)
{
    const T min = std::numeric_limits<T>::is_signed ? T(-5) : T(0);
    return ICDNumericMessageField<T>(4, 8, "f", min, T(100), T(1), T(0), readOnly);
}

TYPED_TEST(NumericFieldTypes, ConstructionSetsTypeMaskSignAndStartValue)
{
    using T = TypeParam;
    auto field = makeField<T>();
    EXPECT_EQ(Expect<T>::type, field.getDataType());
    EXPECT_EQ(Expect<T>::mask, field.getSupportedUiMask());
    EXPECT_EQ(Expect<T>::isSigned, field.isSigned());
    EXPECT_EQ("Default", field.getEncoderName());
    EXPECT_EQ(std::numeric_limits<T>::is_signed ? "-5" : "0", field.get());
    EXPECT_DOUBLE_EQ(1.0, field.getBitWeigth());
    EXPECT_DOUBLE_EQ(100.0, field.getRangeMax());
    EXPECT_FALSE(field.hasPendingChanges());
}

TYPED_TEST(NumericFieldTypes, TypedAccessOnlyForItsOwnType)
{
    using T = TypeParam;
    auto field = makeField<T>();
    ASSERT_TRUE(field.set(T(42)));
    // Exactly one of the ten typed reads answers, with the value.
    int answered = 0;
    double seen = -1;
    auto tryRead = [&](auto sample) {
        using X = decltype(sample);
        X out = X(7);
        ICDGenericMessageField& base = field;
        bool ok = false;
        if constexpr (std::is_same_v<X, unsigned int>) ok = base.getAsUInt(&out);
        if constexpr (std::is_same_v<X, int>) ok = base.getAsInt(&out);
        if constexpr (std::is_same_v<X, unsigned short>) ok = base.getAsUShort(&out);
        if constexpr (std::is_same_v<X, short>) ok = base.getAsShort(&out);
        if constexpr (std::is_same_v<X, unsigned long>) ok = base.getAsULong(&out);
        if constexpr (std::is_same_v<X, long>) ok = base.getAsLong(&out);
        if constexpr (std::is_same_v<X, unsigned long long>) ok = base.getAsULongLong(&out);
        if constexpr (std::is_same_v<X, long long>) ok = base.getAsLongLong(&out);
        if constexpr (std::is_same_v<X, float>) ok = base.getAsFloat(&out);
        if constexpr (std::is_same_v<X, double>) ok = base.getAsDouble(&out);
        if (ok) {
            ++answered;
            seen = static_cast<double>(out);
            EXPECT_TRUE((std::is_same_v<X, T>));
        } else {
            EXPECT_EQ(X(7), out) << "a refused read left its target changed";
        }
    };
    tryRead((unsigned int)0); tryRead(0); tryRead((unsigned short)0); tryRead((short)0);
    tryRead(0ul); tryRead(0l); tryRead(0ull); tryRead(0ll); tryRead(0.0f); tryRead(0.0);
    EXPECT_EQ(1, answered);
    EXPECT_EQ(42.0, seen);
    // Setters of another type, booleans and strings are refused too.
    ICDGenericMessageField& base = field;
    EXPECT_FALSE(base.set(true));
    std::string text;
    EXPECT_FALSE(base.getAsStdString(&text));
    if constexpr (!std::is_same_v<T, double>) {
        EXPECT_FALSE(base.set(2.5));
    }
    if constexpr (!std::is_same_v<T, int>) {
        EXPECT_FALSE(base.set(3));
    }
}

TYPED_TEST(NumericFieldTypes, SetRaisesFieldChangedOnlyWhenTheValueChanges)
{
    using T = TypeParam;
    auto field = makeField<T>();
    RecordingParent parent;
    field.setParentItem(&parent);
    EXPECT_TRUE(field.set(T(10)));
    EXPECT_TRUE(field.set(T(10)));
    EXPECT_TRUE(field.set("11"));
    EXPECT_EQ(2, parent.count(2000));
    EXPECT_TRUE(field.hasPendingChanges());
    EXPECT_EQ("11", field.get());
}

TYPED_TEST(NumericFieldTypes, PacksAndUnpacksThroughTheDefaultTranscoder)
{
    using T = TypeParam;
    auto field = makeField<T>();
    Bytes bytes(std::vector<std::uint8_t>{0xFF, 0xFF});
    ASSERT_TRUE(field.set(T(0x5A)));
    ICDRawData raw = bytes.raw();
    ASSERT_TRUE(field.pack(&raw));
    // Bits 4..11 hold 0x5A; the neighbouring nibbles are kept.
    EXPECT_EQ(0xAF, bytes.bytes[0]);
    EXPECT_EQ(0xF5, bytes.bytes[1]);

    auto reader = makeField<T>(true);
    EXPECT_TRUE(reader.isNeverBeenUnpacked());
    ASSERT_TRUE(reader.unpack(bytes.raw()));
    EXPECT_EQ("90", reader.get());
    EXPECT_FALSE(reader.isNeverBeenUnpacked());

    // A too short buffer is refused and the value stays.
    Bytes shortBytes(1);
    EXPECT_FALSE(reader.unpack(shortBytes.raw()));
    EXPECT_EQ("90", reader.get());
}

TYPED_TEST(NumericFieldTypes, SignedFieldsSignExtendTheirTopBit)
{
    using T = TypeParam;
    auto field = makeField<T>();
    Bytes bytes(std::vector<std::uint8_t>{0x00, 0x0F});  // bits 4..11 = 0xF0
    ASSERT_TRUE(field.unpack(bytes.raw()));
    EXPECT_EQ(Expect<T>::isSigned ? "-16" : "240", field.get());
}

TYPED_TEST(NumericFieldTypes, BoundsOfTheBitLengthAreEnforcedOnSetOnly)
{
    using T = TypeParam;
    auto field = makeField<T>();
    const bool isSigned = Expect<T>::isSigned;
    EXPECT_EQ(isSigned ? -128.0 : 0.0, field.getBoundMin());
    EXPECT_EQ(isSigned ? 127.0 : 255.0, field.getBoundMax());
    const T above = isSigned ? T(128) : T(256);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(field.set(above));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());  // only the text form prints
    testing::internal::CaptureStderr();
    EXPECT_FALSE(field.set(isSigned ? "128" : "256"));
    EXPECT_EQ(std::string("::set f ") + (isSigned ? "128" : "256") + " not in bound\n",
              testing::internal::GetCapturedStderr());
    // Inside the bounds but outside the declared range: stored, not in range.
    EXPECT_TRUE(field.set(isSigned ? T(120) : T(200)));
    EXPECT_FALSE(field.isInRange());
    // A width of 0 accepts anything.
    ICDNumericMessageField<T> wide(0, 0, "z", T(0), T(1), T(1), T(0), false);
    EXPECT_TRUE(wide.set(T(icd_value_traits<T>::max() / 2)));
}

TYPED_TEST(NumericFieldTypes, NullTranscoderMakesPackAndUnpackFail)
{
    using T = TypeParam;
    auto field = makeField<T>();
    ICDGenericMessageField& base = field;
    EXPECT_TRUE(base.setEncodingFrom(static_cast<ICDGenericTranscoder<T>*>(nullptr)));
    EXPECT_EQ("", field.getEncoderName());
    Bytes bytes(2);
    ICDRawData raw = bytes.raw();
    EXPECT_FALSE(field.pack(&raw));
    EXPECT_FALSE(field.unpack(raw));
    // The transcoder of another value type is refused.
    if constexpr (!std::is_same_v<T, double>) {
        ICDSpareTranscoder<double> other("x");
        EXPECT_FALSE(base.setEncodingFrom(&other));
    }
}

// ---------------------------------------------------------------- own default transcoder

// A field still holding the default transcoder it made packs and unpacks
// without a virtual call; a field given another linear transcoder with the
// same figures goes through the virtual one. Both must give the same values
// and bytes, and both must match a plain model of the bit view written here:
// the covered bytes read one by one as the unit and byte order say.
struct RefView {
    unsigned long long offset, count, shift, mask;
    int layout;  // 0 little, 1 big, 2 zero
};

RefView refView(unsigned long long start, unsigned long long width, _icd_endianness e, _icd_stream_format f)
{
    const bool big = e == ICD_ENDIANNESS__BIG;
    unsigned long long unit = 8;
    if (big && f == ICD_STREAMFORMAT__WORD) unit = 16;
    if (big && f == ICD_STREAMFORMAT__DWORD) unit = 32;
    const unsigned long long unitBytes = unit / 8;
    const unsigned long long end = start + width;
    const unsigned long long covered = end == 0 ? 0 : (end + unit - 1) / unit * unitBytes;
    RefView v{};
    v.offset = start / unit * unitBytes;
    v.count = covered > v.offset ? covered - v.offset : unitBytes;
    const unsigned long long r = start % unit;
    v.shift = big && width > 8 ? v.count * 8 - (r + width) : r;
    v.mask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
    v.layout = !big ? 0 : (f == ICD_STREAMFORMAT__WORD || f == ICD_STREAMFORMAT__DWORD) ? 1
                                                   : f == ICD_STREAMFORMAT__BYTE ? (width > 8 ? 1 : 0) : 2;
    return v;
}

unsigned long long refNumber(const std::vector<std::uint8_t>& bytes, const RefView& v)
{
    unsigned long long n = 0;
    for (unsigned long long i = 0; i < v.count && v.layout != 2; ++i) {
        const unsigned long long b = bytes[v.offset + i];
        n = v.layout == 0 ? n | b << (8 * i) : n << 8 | b;
    }
    return n;
}

void refWrite(std::vector<std::uint8_t>& bytes, const RefView& v, unsigned long long raw)
{
    unsigned long long n = refNumber(bytes, v);
    n = (n & ~(v.mask << v.shift)) | ((raw & v.mask) << v.shift);
    for (unsigned long long i = 0; i < v.count; ++i) {
        const unsigned long long at = v.layout == 0 ? i : v.count - 1 - i;
        bytes[v.offset + at] = v.layout == 2 ? 0 : static_cast<std::uint8_t>(n >> (8 * i));
    }
}

template <class T>
T numericValueOf(ICDNumericMessageField<T>& field)
{
    T out{};
    ICDGenericMessageField& base = field;
    if constexpr (std::is_same_v<T, double>) base.getAsDouble(&out);
    if constexpr (std::is_same_v<T, float>) base.getAsFloat(&out);
    if constexpr (std::is_same_v<T, int>) base.getAsInt(&out);
    if constexpr (std::is_same_v<T, unsigned int>) base.getAsUInt(&out);
    if constexpr (std::is_same_v<T, long>) base.getAsLong(&out);
    if constexpr (std::is_same_v<T, unsigned long>) base.getAsULong(&out);
    if constexpr (std::is_same_v<T, short>) base.getAsShort(&out);
    if constexpr (std::is_same_v<T, unsigned short>) base.getAsUShort(&out);
    if constexpr (std::is_same_v<T, long long>) base.getAsLongLong(&out);
    if constexpr (std::is_same_v<T, unsigned long long>) base.getAsULongLong(&out);
    return out;
}

// Bit for bit, so that -0.0 and 0.0 or two NaNs are told apart.
template <class T>
bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
std::string show(T v)
{
    std::ostringstream out;
    out.precision(17);
    out << +v;
    return out.str();
}

struct ViewCase {
    unsigned start, width;
    _icd_endianness order;
    _icd_stream_format unit;
};

// Odd bit positions, every covered byte count from 1 to 8, each layout.
const ViewCase kViews[] = {
    {0, 16, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},   // the common layout
    {3, 13, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},
    {9, 3, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},
    {13, 1, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},
    {5, 17, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},   // 3 bytes
    {5, 27, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},   // 4 bytes
    {7, 33, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},   // 5 bytes
    {1, 47, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},   // 6 bytes
    {4, 52, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},   // 7 bytes
    {0, 64, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},   // 8 bytes
    {3, 61, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__WORD},   // little ignores the unit
    {16, 0, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE},   // no bits
    {4, 12, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__BYTE},
    {4, 4, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__BYTE},       // narrow: from the low end
    {5, 20, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__BYTE},      // 4 bytes
    {5, 40, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__BYTE},      // 6 bytes
    {2, 51, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__BYTE},      // 7 bytes
    {0, 64, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__BYTE},
    {12, 8, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__WORD},
    {2, 7, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__WORD},
    {8, 16, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__DWORD},
    {35, 29, ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__DWORD},
    {0, 16, static_cast<_icd_endianness>(1), static_cast<_icd_stream_format>(12)},  // reads nothing
};

// Weight and offset pairs: exact, truncating or rounding, negative, zero
// (which no encode can divide by).
template <class T>
std::vector<std::pair<T, T>> scalings()
{
    if constexpr (std::is_floating_point_v<T>)
        return {{T(1), T(0)}, {T(0.5), T(-10)}, {T(0.1), T(0)}, {T(0.3), T(-0.1)}, {T(-0.25), T(3)}, {T(0), T(5)}};
    else
        return {{T(1), T(0)}, {T(3), T(1)}, {T(2), T(10)}, {static_cast<T>(-2), T(7)}, {T(0), T(5)}};
}

// Values set before a pack: in and out of the declared range, at the type's
// limits, halves that round, and for floating types a NaN (refused by the
// encode). The bounds of the field refuse some of them, on both paths alike.
template <class T>
std::vector<T> valuesToPack()
{
    using L = std::numeric_limits<T>;
    std::vector<T> values{T(0), T(1), T(100), static_cast<T>(-3), icd_value_traits<T>::max(),
                          icd_value_traits<T>::min()};
    if constexpr (std::is_floating_point_v<T>) {
        for (T v : {T(1.26), T(-1.26), T(0.35), T(-10.25), T(1e30), L::quiet_NaN()}) values.push_back(v);
    }
    return values;
}

// Whether `width` bits carry a raw number whole: nothing above them but
// copies of their top bit.
bool rawFits(unsigned long long raw, unsigned width, bool isSigned)
{
    if (width == 0 || width >= 64) return true;
    const unsigned long long mask = (1ULL << width) - 1;
    const unsigned long long above = raw & ~mask;
    const bool top = ((raw >> (width - 1)) & 1) != 0;
    // Read back as the same number: a signed field's top bit is its sign.
    return isSigned ? (above == 0 && !top) || (above == ~mask && top) : above == 0;
}

TYPED_TEST(NumericFieldTypes, OwnDefaultTranscoderAndAnyOtherLinearOneAgree)
{
    using T = TypeParam;
    std::vector<std::vector<std::uint8_t>> patterns;
    std::uint32_t seed = 12345;
    for (int p = 0; p < 3; ++p) {
        std::vector<std::uint8_t> bytes(16);
        for (auto& b : bytes) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(seed >> 24);
        }
        if (p == 2) bytes.assign(16, 0xFF);  // every sign bit set
        patterns.push_back(bytes);
    }
    // Floating fields read signed or unsigned by the sign of their range.
    const std::vector<T> rangeMins = std::is_floating_point_v<T> ? std::vector<T>{T(0), T(-1)} : std::vector<T>{T(0)};
    int packsCompared = 0;

    for (const ViewCase& view : kViews) {
        for (const auto& [weight, offset] : scalings<T>()) {
            for (T rangeMin : rangeMins) {
                std::ostringstream what;
                what << "start " << view.start << " width " << view.width << " order " << view.order << " unit "
                     << view.unit << " weight " << show(weight) << " offset " << show(offset) << " range min "
                     << show(rangeMin);
                SCOPED_TRACE(what.str());
                ICDNumericMessageField<T> own(view.start, view.width, "own", rangeMin, T(100), weight, offset, false);
                ICDNumericMessageField<T> other(view.start, view.width, "other", rangeMin, T(100), weight, offset,
                                                false);
                ICDDefaultTranscoder<T> linear(weight, offset, "Default");
                ASSERT_TRUE(other.setEncodingFrom(&linear));
                own.setBitStream(view.order, view.unit);
                other.setBitStream(view.order, view.unit);
                const RefView ref = refView(view.start, view.width, view.order, view.unit);
                ICDGenericTranscoder<T>& model = linear;

                for (auto bytes : patterns) {
                    // Unpack: the same value on both paths, and the model's.
                    // (A pattern whose value the type cannot hold is
                    // refused on every path alike.)
                    ICDRawData raw{bytes.data(), bytes.size(), 1, ICD_RAWDATA__OK};
                    const bool decoded = own.unpack(raw);
                    ASSERT_EQ(decoded, other.unpack(raw));
                    const unsigned long long bits = (refNumber(bytes, ref) >> ref.shift) & ref.mask;
                    T expected{};
                    if (own.isSigned()) {
                        const unsigned long long top = ref.mask == ~0ULL ? 0 : (ref.mask >> 1) + 1;
                        const unsigned long long n =
                            view.width == 64 ? refNumber(bytes, ref) : (bits & top) != 0 ? bits | ~ref.mask : bits;
                        ASSERT_EQ(decoded, model.decode(static_cast<long long>(n), &expected));
                    } else {
                        ASSERT_EQ(decoded, model.decode(bits, &expected));
                    }
                    if (!decoded) continue;
                    EXPECT_TRUE(sameBits(expected, numericValueOf(own)))
                        << "own " << show(numericValueOf(own)) << " expected " << show(expected);
                    EXPECT_TRUE(sameBits(numericValueOf(other), numericValueOf(own)))
                        << "own " << show(numericValueOf(own)) << " other " << show(numericValueOf(other));

                    // Pack what was just decoded, then each listed value, into
                    // the other patterns' bytes: both paths write the same
                    // bytes, the model's, and refuse the same values.
                    std::vector<T> values{numericValueOf(own)};
                    for (T v : valuesToPack<T>()) values.push_back(v);
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        if (i > 0) {
                            const bool setOwn = own.set(values[i]);
                            ASSERT_EQ(setOwn, other.set(values[i])) << show(values[i]);
                            if (!setOwn) continue;
                        }
                        for (const auto& target : patterns) {
                            std::vector<std::uint8_t> a = target, b = target, expectBytes = target;
                            ICDRawData ra{a.data(), a.size(), 1, ICD_RAWDATA__OK};
                            ICDRawData rb{b.data(), b.size(), 1, ICD_RAWDATA__OK};
                            unsigned long long encoded = 0;
                            // A raw number the width cannot carry (the top
                            // of a wide floating field, rounded up) is
                            // refused, not cut to the field's bits.
                            const bool expectOk =
                                model.encode(values[i], &encoded) && rawFits(encoded, view.width, own.isSigned());
                            if (expectOk) refWrite(expectBytes, ref, encoded);
                            EXPECT_EQ(expectOk, own.pack(&ra)) << show(values[i]);
                            EXPECT_EQ(expectOk, other.pack(&rb)) << show(values[i]);
                            EXPECT_EQ(expectBytes, a) << "own path, value " << show(values[i]);
                            EXPECT_EQ(expectBytes, b) << "other path, value " << show(values[i]);
                            ++packsCompared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(packsCompared, 1000);
}

// ---------------------------------------------------------------- bounds

struct BoundCase {
    const char* what;
    double (*make)(bool wantMax);
    double min, max;
};

// A signed field's range starts below its offset (its raw goes below 0), an
// unsigned one's at the offset.
template <class T>
double boundOf(unsigned len, bool isSigned, T weight, T offset, bool wantMax)
{
    const T min = isSigned ? T(offset - 1) : offset;
    ICDNumericMessageField<T> f(0, len, "b", min, T(1), weight, offset, false);
    return wantMax ? f.getBoundMax() : f.getBoundMin();
}

TEST(NumericFieldBounds, TableOfExamples)
{
    const BoundCase cases[] = {
        {"signed 8-bit double w0.5 o10", [](bool m) { return boundOf<double>(8, true, 0.5, 10, m); }, -54, 73.5},
        {"unsigned 32-bit uint", [](bool m) { return boundOf<unsigned int>(32, false, 1, 0, m); }, 0, 4294967295.0},
        {"signed 12-bit double w0.25 o-100", [](bool m) { return boundOf<double>(12, true, 0.25, -100, m); }, -612, 411.75},
        {"64-bit ulonglong", [](bool m) { return boundOf<unsigned long long>(64, false, 1, 0, m); }, 0, 18446744073709551615.0},
        {"32-bit long", [](bool m) { return boundOf<long>(32, true, 1, 0, m); }, -2147483648.0, 2147483647.0},
        {"32-bit ulong", [](bool m) { return boundOf<unsigned long>(32, false, 1, 0, m); }, 0, 4294967295.0},
        {"64-bit long keeps 32-bit limits", [](bool m) { return boundOf<long>(64, true, 1, 0, m); }, -2147483648.0, 2147483647.0},
        {"int weight 2 clamps to the type", [](bool m) { return boundOf<int>(32, true, 2, 0, m); }, -2147483648.0, 2147483647.0},
        {"16-bit short", [](bool m) { return boundOf<short>(16, true, 1, 0, m); }, -32768, 32767},
        {"unsigned offset is copied", [](bool m) { return boundOf<unsigned short>(4, false, 1, 3, m); }, 3, 18},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.min, c.make(false)) << c.what;
        EXPECT_EQ(c.max, c.make(true)) << c.what;
    }
    // Signed floating fields of width 0 are unbounded.
    EXPECT_TRUE(std::isinf(boundOf<double>(0, true, 1, 0, true)));
}

// Bounds of widths up to and past the range of the value type: exact while
// 2^width fits, infinite (a double) once it does not.
TEST(NumericFieldBounds, ExtremeWidths)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        unsigned width;
        bool isSigned;
        double min, max;
    };
    const Case cases[] = {
        {1, true, -1, 0},
        {1, false, 0, 1},
        {53, true, -0x1p52, 0x1p52 - 1},
        {53, false, 0, 0x1p53 - 1},
        {1024, true, -0x1p1023, 0x1p1023},
        {1024, false, 0, inf},
        {1025, true, -inf, inf},
        {16384, true, -inf, inf},
        {16385, false, 0, inf},
        {20000, true, -inf, inf},
        {100000, false, 0, inf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.min, boundOf<double>(c.width, c.isSigned, 1.0, 0.0, false)) << c.width;
        EXPECT_EQ(c.max, boundOf<double>(c.width, c.isSigned, 1.0, 0.0, true)) << c.width;
    }
}

TEST(NumericFieldBounds, EightBitDoubleAcceptsItsBoundsOnly)
{
    ICDNumericMessageField<double> f(0, 8, "d", -1, 1, 0.5, 10, false);
    EXPECT_TRUE(f.set(-54.0));
    EXPECT_TRUE(f.set(73.5));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.set(-54.5));
    EXPECT_FALSE(f.set("74"));
    EXPECT_EQ("::set d 74 not in bound\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ("73.5", f.get());
}

// ---------------------------------------------------------------- text

struct TextCase {
    const char* what;
    bool (*set)(const std::string& text, std::string* after);
    const char* text;
    bool accepted;
    const char* after;
};

// Width 0 unless given: no bounds, only the parsing decides.
template <class T, unsigned len = 0>
bool setOn(const std::string& text, std::string* after)
{
    const T min = std::numeric_limits<T>::is_signed ? T(-1) : T(0);
    ICDNumericMessageField<T> f(0, len, "t", min, T(1), T(1), T(0), false);
    testing::internal::CaptureStderr();
    const bool ok = f.set(text);
    testing::internal::GetCapturedStderr();
    *after = f.get();
    return ok;
}

TEST(NumericFieldText, TakesTheWholeTextAtTheSystemsWidth)
{
    const TextCase cases[] = {
        {"something after the number", setOn<int>, "12abc", false, "-1"},
        {"hexadecimal prefix", setOn<int>, "0x10", true, "16"},
        {"leading blanks skipped", setOn<int>, "  -7", true, "-7"},
        {"empty text", setOn<int>, "", false, "-1"},
        {"no number", setOn<int>, "abc", false, "-1"},
        {"40000 does not fit a short", setOn<short>, "40000", false, "-1"},
        {"40000 fits a 16-bit ushort", setOn<unsigned short>, "40000", true, "40000"},
        {"3000000000 does not fit a long", setOn<long>, "3000000000", false, "-1"},
        {"2147483647 fits a long", setOn<long>, "2147483647", true, "2147483647"},
        {"no negative number in an unsigned long", setOn<unsigned long>, "-1", false, "0"},
        {"4294967296 does not fit an unsigned long", setOn<unsigned long>, "4294967296", false, "0"},
        {"long long full width", setOn<long long>, "-9223372036854775808", true, "-9223372036854775808"},
        {"unsigned long long full width", setOn<unsigned long long>, "18446744073709551615", true, "18446744073709551615"},
        {"decimal point, not comma", setOn<double>, "2.5", true, "2.5"},
        {"a comma is no decimal mark", setOn<double>, "2,5", false, "-1"},
        {"exponent", setOn<double>, "1e20", true, "1e+20"},
        {"float overflow", setOn<float>, "1e40", false, "-1"},
        {"out of the 8-bit bounds", setOn<int, 8>, "200", false, "-1"},
    };
    for (const auto& c : cases) {
        std::string after;
        EXPECT_EQ(c.accepted, c.set(c.text, &after)) << c.what;
        EXPECT_EQ(c.after, after) << c.what;
    }
}

// A field filling its whole type's width (16, 32 or 64 bits, little endian),
// holding 5 before the text; the floating kinds have weight 0.5. The answer
// of the set and the bytes the field then packs.
template <class T>
bool setAndPack(const std::string& text, std::string* bytes)
{
    constexpr unsigned bits = icd_value_traits<T>::bits;
    const T weight = std::is_floating_point_v<T> ? T(0.5) : T(1);
    const T min = std::numeric_limits<T>::is_signed ? T(-1) : T(0);
    ICDNumericMessageField<T> f(0, bits, "t", min, T(100), weight, T(0), false);
    EXPECT_TRUE(f.set(T(5)));
    testing::internal::CaptureStderr();
    const bool ok = f.set(text);
    testing::internal::GetCapturedStderr();
    Bytes out(bits / 8);
    ICDRawData raw = out.raw();
    EXPECT_TRUE(f.pack(&raw)) << text;
    std::ostringstream hex;
    for (std::size_t i = 0; i < out.bytes.size(); ++i)
        hex << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int(out.bytes[i]);
    *bytes = hex.str();
    return ok;
}

TEST(NumericFieldText, AScriptsTextIsTheWholeNumberOrNothingOnEveryKind)
{
    struct Case {
        bool (*set)(const std::string&, std::string*);
        const char* text;
        bool accepted;
        const char* bytes;
    };
    const Case cases[] = {
        // Whole numbers, in decimal, with an exponent, in hexadecimal.
        {setAndPack<unsigned int>, "300", true, "2c 01 00 00"},
        {setAndPack<unsigned int>, "0x10", true, "10 00 00 00"},
        {setAndPack<unsigned int>, "0X1f", true, "1f 00 00 00"},
        {setAndPack<unsigned int>, "1e2", true, "64 00 00 00"},
        {setAndPack<unsigned int>, "010", true, "0a 00 00 00"},  // a script's leading zero is no octal
        {setAndPack<unsigned short>, "65535", true, "ff ff"},
        {setAndPack<short>, "-0x10", true, "f0 ff"},
        {setAndPack<long long>, "-9223372036854775808", true, "00 00 00 00 00 00 00 80"},
        {setAndPack<unsigned long long>, "0xffffffffffffffff", true, "ff ff ff ff ff ff ff ff"},
        {setAndPack<unsigned long long>, "1e19", true, "00 00 e8 89 04 23 c7 8a"},
        // Blanks around the number.
        {setAndPack<int>, " \t-3 \n", true, "fd ff ff ff"},
        {setAndPack<double>, "  1.5  ", true, "03 00 00 00 00 00 00 00"},
        // Between two steps: onto the step the encoding rounds to.
        {setAndPack<int>, "12.5", true, "0c 00 00 00"},
        {setAndPack<int>, "-12.5", true, "f4 ff ff ff"},
        {setAndPack<unsigned int>, "-0.5", true, "00 00 00 00"},
        {setAndPack<float>, "0x10", true, "20 00 00 00"},
        // Refused: the value and the bytes stay as they were.
        {setAndPack<unsigned int>, "12abc", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "1e2x", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "0x", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "0x1G", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "-1", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "4294967296", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "   ", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "1 2", false, "05 00 00 00"},
        {setAndPack<unsigned int>, "+", false, "05 00 00 00"},
        {setAndPack<short>, "0x8000", false, "05 00"},
        {setAndPack<long>, "2147483648", false, "05 00 00 00"},
        {setAndPack<int>, "1,5", false, "05 00 00 00"},
        {setAndPack<float>, "1,5", false, "0a 00 00 00"},
        {setAndPack<double>, "2,5", false, "0a 00 00 00 00 00 00 00"},
        {setAndPack<double>, "inf", false, "0a 00 00 00 00 00 00 00"},
        {setAndPack<double>, "nan", false, "0a 00 00 00 00 00 00 00"},
        {setAndPack<double>, "1e999", false, "0a 00 00 00 00 00 00 00"},
        {setAndPack<double>, "0x1p3", false, "0a 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(c.accepted, c.set(c.text, &bytes)) << '"' << c.text << '"';
        EXPECT_EQ(c.bytes, bytes) << '"' << c.text << '"';
    }
}

TEST(NumericFieldText, PrintsTheShortestTextOfTheValue)
{
    // A double shows every digit its value needs to read back.
    struct { double value; const char* text; } doubles[] = {
        {0.1, "0.1"}, {100, "100"}, {-2.5, "-2.5"}, {1e20, "1e+20"},
        {123456789012345.0, "123456789012345"}, {1.0 / 3.0, "0.3333333333333333"},
        {9007199254740993.0, "9007199254740992"},
    };
    for (const auto& c : doubles) {
        ICDNumericMessageField<double> f(0, 0, "p", c.value, 0, 1, 0, false);
        EXPECT_EQ(c.text, f.get());
    }
    // ... and no noise below its step: three steps of 0.1 are 0.3, which
    // the field holds as those very three steps.
    struct { double weight; const char* set; const char* text; } steps[] = {
        {0.1, "0.3", "0.3"}, {0.01, "1.15", "1.15"}, {0.1, "0.30000000000000004", "0.3"},
        {1, "123456789012345", "123456789012345"},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.set);
        ICDNumericMessageField<double> f(0, 48, "p", 0, 1e15, c.weight, 0, false);
        ASSERT_TRUE(f.set(std::string(c.set)));
        EXPECT_EQ(c.text, f.get());
        double held = 0, again = 0;
        ASSERT_TRUE(f.getAsDouble(&held));
        ASSERT_TRUE(f.set(f.get()));  // the text read back is the same value
        ASSERT_TRUE(f.getAsDouble(&again));
        EXPECT_EQ(held, again);
    }
    // A float shows the shortest text that reads back as its 32-bit value.
    struct { float value; const char* text; } floats[] = {
        {0.1f, "0.1"}, {100.0f, "100"}, {-2.5f, "-2.5"}, {1e20f, "1e+20"}, {16777215.0f, "16777215"},
        {3.4028235e38f, "3.4028235e+38"},
    };
    for (const auto& c : floats) {
        ICDNumericMessageField<float> f(0, 0, "p", c.value, 0, 1, 0, false);
        EXPECT_EQ(c.text, f.get());
    }
    ICDNumericMessageField<long long> ll(0, 0, "p", 123456789012345LL, 0, 1, 0, false);
    EXPECT_EQ("123456789012345", ll.get());
}

// The raw number a field's frame carries, read back as its raw bits are.
template <class T>
long long sentRaw(ICDNumericMessageField<T>& field)
{
    std::uint8_t bytes[8] = {};
    ICDRawData raw{bytes, sizeof bytes, 1, ICD_RAWDATA__OK};
    if (!field.pack(&raw))
        return std::numeric_limits<long long>::min();
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
    const unsigned width = field.getLength();
    if (field.isSigned() && width < 64 && (bits >> (width - 1) & 1) != 0)
        bits |= ~0ULL << width;
    return static_cast<long long>(bits);
}

// Where the values of a field lie nearly a step apart or further, the
// shortest text of a value can lie nearer another step than its own: the
// field shows the shortest text that sets the same value and raw number
// again, and setField(getField()) changes nothing, however often.
TEST(NumericFieldText, AShownTextSetsTheSameStepAgain)
{
    // 53 bits of weight 0.001 and offset -3.2768 (values 2^-10 apart at the
    // top); 24 bits of float, weight 0.025 and offset 0.01 (2^-5 apart).
    const auto wideDouble = [] {
        return std::make_unique<ICDNumericMessageField<double>>(0, 53, "v", -4503599627373.7728, 4503599627367.2192,
                                                                0.001, -3.2768, false);
    };
    const auto coarseFloat = [] {
        return std::make_unique<ICDNumericMessageField<float>>(0, 24, "v", 0.01f, 419430.385f, 0.025f, 0.01f, false);
    };
    const struct {
        const char* set;
        const char* shown;  // (the shortest text of its value sets the next step)
        long long raw;
    } doubles[] = {
        {"4503599627367.1812", "4503599627367.181", 4503599627370458},
        {"-4503599627373.7728", "-4503599627373.773", -4503599627370496},
        {"-4503599627373.7718", "-4503599627373.772", -4503599627370495},
        {"4503599627366.8892", "4503599627366.889", 4503599627370166},
        {"1234.5682", "1234.5682", 1237845},  // (a value far from the top keeps its text)
    },
      floats[] = {
          {"270526.085", "270526.09", 10821043},
          {"366107.185", "366107.19", 14644287},
          {"1000.01", "1000.01", 40000},
      };
    auto check = [](auto field, const auto& row) {
        SCOPED_TRACE(row.set);
        ASSERT_TRUE(field->set(std::string(row.set)));
        EXPECT_EQ(field->get(), row.shown);
        EXPECT_EQ(sentRaw(*field), row.raw);
        for (int again = 0; again < 4; ++again) {
            ASSERT_TRUE(field->set(field->get()));
            EXPECT_EQ(field->get(), row.shown);
            EXPECT_EQ(sentRaw(*field), row.raw);
        }
    };
    for (const auto& row : doubles) check(wideDouble(), row);
    for (const auto& row : floats) check(coarseFloat(), row);
}

TEST(NumericFieldValues, LongValuesWiderThan32BitsAreRefused)
{
    ICDNumericMessageField<long> f(0, 0, "l", 0, 1, 1, 0, false);
    EXPECT_FALSE(f.set(3000000000L));
    EXPECT_TRUE(f.set(-2147483648L));
    ICDNumericMessageField<unsigned long> u(0, 0, "u", 0, 1, 1, 0, false);
    EXPECT_FALSE(u.set(4294967296UL));
    EXPECT_TRUE(u.set(4294967295UL));
}

TEST(NumericFieldValues, UnpackIgnoresBoundsAndFloatsUseTheRangeForSign)
{
    // Unsigned double field (range minimum 0) with offset -10, weight 0.5.
    ICDNumericMessageField<double> f(0, 16, "u", 0, 100, 0.5, -10, true);
    EXPECT_FALSE(f.isSigned());
    Bytes bytes(std::vector<std::uint8_t>{0xFF, 0xFF});
    ASSERT_TRUE(f.unpack(bytes.raw()));
    EXPECT_EQ("32757.5", f.get());
    EXPECT_FALSE(f.isInRange());

    // A NaN passes the bounds test; a field of no bits keeps it, and it
    // counts as in range. No linear encoding carries it.
    ICDNumericMessageField<double> nan(0, 0, "n", 0, 1, 1, 0, false);
    EXPECT_TRUE(nan.set(std::nan("")));
    EXPECT_TRUE(nan.isInRange());
    ICDNumericMessageField<double> linear(0, 16, "l", 0, 1, 1, 0, false);
    EXPECT_FALSE(linear.set(std::nan("")));
}

// ---------------------------------------------------------------- carried values

// What one field, given the encoding a description names, makes of a value
// set as text, and what a receiver with the same description reads from the
// bits it packs.
struct Carried {
    bool accepted;
    std::string shown;
    std::string received;
};

template <class T>
Carried carriedOn(unsigned width, T min, T weight, T offset, const char* encoding, const char* text)
{
    auto make = [&](const char* name) {
        auto field = std::make_unique<ICDNumericMessageField<T>>(0, width, name, min, T(100), weight, offset, false);
        if (*encoding != '\0') {
            EXPECT_TRUE(setNumericEncoding<T>(field.get(), weight, offset, encoding));
        }
        return field;
    };
    auto sender = make("f");
    auto receiver = make("r");
    Carried c;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    c.accepted = sender->set(std::string(text));
    // Working out what the bits carry prints nothing (an expression's signed
    // decode would print its result).
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::GetCapturedStderr();
    c.shown = sender->get();
    Bytes bytes(8);
    ICDRawData raw = bytes.raw();
    testing::internal::CaptureStdout();
    c.received = sender->pack(&raw) && receiver->unpack(raw) ? receiver->get() : "<nothing>";
    testing::internal::GetCapturedStdout();
    return c;
}

struct CarriedRow {
    const char* what;
    Carried (*run)();
    bool accepted;
    const char* shown;  // also what the receiver reads
};

template <std::size_t N>
void expectCarried(const CarriedRow (&rows)[N])
{
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const Carried c = r.run();
        EXPECT_EQ(c.accepted, r.accepted);
        EXPECT_EQ(c.shown, r.shown);
        EXPECT_EQ(c.received, r.shown);
    }
}

TEST(NumericFieldValues, ASetKeepsTheValueTheFieldsBitsCarry)
{
    const CarriedRow rows[] = {
        // Linear: floating types round half away from zero, integer ones
        // truncate toward zero.
        {"double w0.5, on a step", [] { return carriedOn<double>(16, 0, 0.5, 0, "", "12.5"); }, true, "12.5"},
        {"double w0.5, a half", [] { return carriedOn<double>(16, 0, 0.5, 0, "", "12.25"); }, true, "12.5"},
        {"double w0.5, below a half", [] { return carriedOn<double>(16, 0, 0.5, 0, "", "5.1"); }, true, "5"},
        {"double w0.5, above a half", [] { return carriedOn<double>(16, 0, 0.5, 0, "", "0.3"); }, true, "0.5"},
        {"signed double w0.5", [] { return carriedOn<double>(16, -100, 0.5, 0, "", "-12.25"); }, true, "-12.5"},
        {"double beyond the bounds", [] { return carriedOn<double>(8, 0, 0.5, 0, "", "128"); }, false, "0"},
        {"int w2 o10", [] { return carriedOn<int>(16, 10, 2, 10, "", "11"); }, true, "10"},
        {"int w2 o10, odd", [] { return carriedOn<int>(16, 10, 2, 10, "", "15"); }, true, "14"},
        {"int w2 o10, below the offset", [] { return carriedOn<int>(16, 0, 2, 10, "", "9"); }, true, "10"},
        {"float w1 linear", [] { return carriedOn<float>(16, 0, 1, 0, "", "0.1"); }, true, "0"},
        {"swapword double w0.5", [] { return carriedOn<double>(16, 0, 0.5, 0, "swapword", "12.25"); }, true, "12.5"},
        // A swap's sign fill above the bits is no refusal.
        {"swapbyte ushort 128", [] { return carriedOn<unsigned short>(16, 0, 1, 0, "swapbyte", "128"); }, true, "128"},
        // Binary-coded decimal: the digits the width holds, no more.
        {"bcd 16 bits, 9999", [] { return carriedOn<unsigned short>(16, 0, 1, 0, "bcd", "9999"); }, true, "9999"},
        {"bcd 16 bits, 10000", [] { return carriedOn<unsigned short>(16, 0, 1, 0, "bcd", "10000"); }, false, "0"},
        {"bcd 12 bits, 1000", [] { return carriedOn<unsigned short>(12, 0, 1, 0, "bcd", "1000"); }, false, "0"},
        // Sign and magnitude of 8 bits: 7 bits with the flag, 6 of magnitude.
        {"sign_module -63", [] { return carriedOn<short>(8, -5, 1, 0, "sign_module", "-63"); }, true, "-63"},
        {"sign_module 63", [] { return carriedOn<short>(8, -5, 1, 0, "sign_module", "63"); }, true, "63"},
        {"sign_module 64", [] { return carriedOn<short>(8, -5, 1, 0, "sign_module", "64"); }, false, "-5"},
        {"sign_module 127", [] { return carriedOn<short>(8, -5, 1, 0, "sign_module", "127"); }, false, "-5"},
        {"sign_module -64", [] { return carriedOn<short>(8, -5, 1, 0, "sign_module", "-64"); }, false, "-5"},
        // An expression keeps what it computes back, quietly.
        {"=f_raw*2 on int", [] { return carriedOn<int>(16, 0, 1, 0, "=f_raw*2", "5"); }, true, "20"},
        {"=f_raw*2 on ushort", [] { return carriedOn<unsigned short>(16, 0, 1, 0, "=f_raw*2", "5"); }, true, "20"},
        {"real float", [] { return carriedOn<float>(32, 0, 1, 0, "real", "0.1"); }, true, "0.1"},
        {"real double", [] { return carriedOn<double>(64, 0, 1, 0, "real", "0.1"); }, true, "0.1"},
        // At the edges of the type nothing wraps: a value whose bits would
        // carry another is refused, the others are held on their step.
        {"int 32 w2 o10, bottom", [] { return carriedOn<int>(32, 0, 2, 10, "", "-2147483639"); }, true,
         "-2147483638"},
        {"int 32 w2 o10, top", [] { return carriedOn<int>(32, 10, 2, 10, "", "2147483647"); }, true, "2147483646"},
        {"int 40 o-1, top", [] { return carriedOn<int>(40, 0, 1, -1, "", "2147483647"); }, true, "2147483647"},
        {"long64 o10, top", [] { return carriedOn<long long>(64, 10, 1, 10, "", "9223372036854775807"); }, true,
         "9223372036854775807"},
        {"long64 o10, bottom", [] { return carriedOn<long long>(64, 10, 1, 10, "", "-9223372036854775808"); },
         false, "10"},
        {"uint o10 below its offset", [] { return carriedOn<unsigned>(32, 10, 1, 10, "", "5"); }, false, "10"},
        {"ushort 16 o10 below its offset", [] { return carriedOn<unsigned short>(16, 10, 1, 10, "", "0"); }, false,
         "10"},
        // 2^63 - 1 is the top step: held as the largest double below 2^63.
        {"signed double 64 at 2^63", [] { return carriedOn<double>(64, -1, 1, 0, "", "9223372036854775807"); },
         true, "9223372036854774784"},
        {"signed double 64 beyond 2^63", [] { return carriedOn<double>(64, -1, 1, 0, "", "9223372036854775807.5"); },
         false, "-1"},
        {"unsigned double 64 below its offset", [] { return carriedOn<double>(64, 5, 1, 5, "", "-100"); }, false,
         "5"},
        {"signed float 32 at 2^31", [] { return carriedOn<float>(32, -1, 1, 0, "", "2147483648"); }, false, "-1"},
        {"signed float 32 below 2^31", [] { return carriedOn<float>(32, -1, 1, 0, "", "2147483520"); }, true,
         "2147483520"},
        // An IEEE encoding takes its type's range.
        {"real float 3e9", [] { return carriedOn<float>(32, -1, 1, 0, "real", "3e9"); }, true, "3e+09"},
        {"real float 3.4e38", [] { return carriedOn<float>(32, -1, 1, 0, "real", "3.4e38"); }, true, "3.4e+38"},
        {"real double 1e300", [] { return carriedOn<double>(64, -1, 1, 0, "real", "1e300"); }, true, "1e+300"},
        // A value within a rounding error of the top or bottom step is it.
        {"top step of 1e-6", [] { return carriedOn<double>(32, 0, 0.000001, 0, "", "4294.967295"); }, true,
         "4294.967295"},
        {"just below the top step", [] { return carriedOn<double>(32, 0, 0.000001, 0, "", "4294.9672949"); }, true,
         "4294.967295"},
        {"a step beyond the top", [] { return carriedOn<double>(32, 0, 0.000001, 0, "", "4294.967296"); }, false,
         "0"},
        {"just below the bottom step", [] { return carriedOn<double>(16, 0, 0.001, 0, "", "-0.0004"); }, true, "0"},
        {"beyond the bottom step", [] { return carriedOn<double>(16, 0, 0.001, 0, "", "-0.0006"); }, false, "0"},
        {"48-bit double, every digit", [] { return carriedOn<double>(48, 0, 1, 0, "", "123456789012345"); }, true,
         "123456789012345"},
    };
    expectCarried(rows);
}

// Where no round trip is known, the value is kept as given: a placeholder
// (whose commit then fails), no transcoder, a field of no bits.
TEST(NumericFieldValues, AValueNoKnownEncodingCarriesIsKeptAsGiven)
{
    const Carried spare = carriedOn<int>(16, 0, 2, 10, "mine", "11");
    EXPECT_TRUE(spare.accepted);
    EXPECT_EQ(spare.shown, "11");
    EXPECT_EQ(spare.received, "<nothing>");

    ICDNumericMessageField<double> none(0, 16, "n", 0, 100, 0.5, 0, false);
    none.setEncodingFrom(static_cast<ICDGenericTranscoder<double>*>(nullptr));
    EXPECT_TRUE(none.set(12.25));
    EXPECT_EQ(none.get(), "12.25");
    ICDNumericMessageField<double> noBits(0, 0, "z", 0, 100, 0.5, 0, false);
    EXPECT_TRUE(noBits.set(12.25));
    EXPECT_EQ(noBits.get(), "12.25");
}

// The initial value (the range minimum) is one the bits carry too, with the
// field's own encoding and with the one a description installs.
TEST(NumericFieldValues, TheInitialValueIsOneTheBitsCarry)
{
    ICDNumericMessageField<double> linear(0, 16, "l", 0.3, 100, 0.5, 0, false);
    EXPECT_EQ(linear.get(), "0.5");
    ICDNumericMessageField<int> expression(0, 16, "e", 5, 100, 1, 0, false);
    ASSERT_TRUE(setNumericEncoding<int>(&expression, 1, 0, "=f_raw*2"));
    EXPECT_EQ(expression.get(), "20");
}

// A commit sends the raw number of the value the field holds, whatever
// value its encoding carried last: a set's, a look at another value, a
// reception. Unsigned and signed raw numbers alike.
TEST(NumericFieldValues, ACommitSendsTheValueHeldWhateverWasCarriedLast)
{
    const struct {
        double min, set, other, received;
        std::uint16_t setRaw, otherRaw, receivedRaw;
    } rows[] = {
        {0, 123.5, 7.5, 40, 267, 35, 100},
        {-100, -20.5, 3, -60, 0xFFEB, 26, 0xFF9C},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.set);
        ICDNumericMessageField<double> field(0, 16, "f", r.min, 32000, 0.5, -10, false);
        auto packed = [&field] {
            Bytes bytes(2);
            ICDRawData raw = bytes.raw();
            EXPECT_TRUE(field.pack(&raw));
            return static_cast<std::uint16_t>(bytes.bytes[0] | bytes.bytes[1] << 8);
        };
        ASSERT_TRUE(field.set(r.set));
        EXPECT_EQ(packed(), r.setRaw);
        EXPECT_EQ(packed(), r.setRaw);
        double held = 0;
        ASSERT_TRUE(field.carriedValueOf(r.other, &held));  // carried, not set
        EXPECT_EQ(packed(), r.setRaw);
        ASSERT_TRUE(field.set(r.other));
        EXPECT_EQ(packed(), r.otherRaw);
        Bytes in(std::vector<std::uint8_t>{static_cast<std::uint8_t>(r.receivedRaw & 0xFF),
                                           static_cast<std::uint8_t>(r.receivedRaw >> 8)});
        ASSERT_TRUE(field.unpack(in.raw()));
        double shown = 0;
        ASSERT_TRUE(field.getAsDouble(&shown));
        EXPECT_EQ(shown, r.received);
        EXPECT_EQ(packed(), r.receivedRaw);
    }
}

// A raw number the field's bits cannot carry is refused with a line naming
// the field, never cut to its bits; a decoded value beyond the system's
// width of its type is refused too.
class WideRaw : public ICDGenericTranscoder<long> {
public:
    WideRaw() : ICDGenericTranscoder<long>("wide") {}
    bool encode(long, unsigned long long* raw) override { *raw = 1ULL << 20; return true; }
    bool decode(unsigned long long, long* value) override { *value = static_cast<long>(1LL << 40); return true; }
    bool decode(long long, long* value) override { *value = static_cast<long>(1LL << 40); return true; }
};

TEST(NumericFieldValues, ATranscodersRawNumberOrValueThatDoesNotFitIsRefused)
{
    WideRaw wide;
    ICDNumericMessageField<long> f(0, 16, "n16", 0, 100, 1, 0, false);
    f.setEncodingFrom(&wide);
    ASSERT_TRUE(f.set(7L));  // a plug-in's transcoder is not asked on a set
    Bytes bytes(std::vector<std::uint8_t>{0x12, 0x34});
    ICDRawData raw = bytes.raw();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.pack(&raw));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR:: field 'n16': raw value 0x100000 does not fit its 16 bits\n");
    EXPECT_EQ(bytes.bytes, (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_FALSE(f.unpack(raw));
    EXPECT_EQ(f.get(), "7");
}

// Received bits whose value the type cannot hold, or that the encoding never
// writes, are refused and leave the value as it was.
TEST(NumericFieldValues, ReceivedBitsBeyondTheTypeOrTheEncodingAreRefused)
{
    ICDNumericMessageField<unsigned short> weighted(0, 9, "w", 0, 100, 200, 0, true);
    ICDNumericMessageField<unsigned short> wide(0, 20, "u", 0, 100, 1, 0, true);
    ICDNumericMessageField<short> sam(0, 8, "s", -63, 63, 1, 0, true);
    ASSERT_TRUE(setNumericEncoding<short>(&sam, 1, 0, "sign_module"));
    const struct {
        ICDGenericMessageField* field;
        std::vector<std::uint8_t> bytes;
        bool taken;
        const char* value;
    } rows[] = {
        {&weighted, {0x45, 0x01}, true, "65000"},   // 325 steps of 200
        {&weighted, {0x90, 0x01}, false, "65000"},  // 400 steps: 80000
        {&wide, {0x00, 0xFF, 0x00}, true, "65280"},
        {&wide, {0xFF, 0xFF, 0xFF}, false, "65280"},
        {&sam, {0x45}, true, "-5"},
        {&sam, {0x3F}, true, "63"},
        {&sam, {0x99}, false, "63"},  // the bit above the sign flag
        {&sam, {0x80}, false, "63"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field->getName() + " " + std::to_string(r.bytes[0]));
        Bytes bytes(r.bytes);
        EXPECT_EQ(r.taken, r.field->unpack(bytes.raw()));
        EXPECT_EQ(r.value, r.field->get());
    }
}

TEST(NumericFieldValues, ResolutionIsStored)
{
    ICDNumericMessageField<double> f(0, 8, "r", 0, 1, 1, 0, false);
    EXPECT_EQ(1e-06, f.getDataResolution());
    f.setDataResolution(0.01);
    EXPECT_EQ(0.01, f.getDataResolution());
}


// A swap-encoded floating field at the ends of its width: a value whose
// swapped raw number would run into its sign is refused, not sent as the
// other end of the range. Integer kinds were never concerned; both kinds
// keep every value inside.
TEST(NumericFieldEnds, SwapEncodedFloatingKindsNeverWrapAtTheirEnds)
{
    const CarriedRow rows[] = {
        {"8-bit double swapbyte, top", [] { return carriedOn<double>(8, -128, 1, 0, "swapbyte", "127"); }, true, "127"},
        {"8-bit double swapbyte, half beyond the top",
         [] { return carriedOn<double>(8, -128, 1, 0, "swapbyte", "127.5"); }, false, "-128"},
        {"8-bit double swapbyte, bottom", [] { return carriedOn<double>(8, -128, 1, 0, "swapbyte", "-128"); }, true,
         "-128"},
        {"32-bit float swapdword, 2^31 - 1 is 2^31",
         [] { return carriedOn<float>(32, -1, 1, 0, "swapdword", "2147483647"); }, false, "-1"},
        {"32-bit float swapdword, the float below",
         [] { return carriedOn<float>(32, -1, 1, 0, "swapdword", "2147483520"); }, true, "2147483520"},
        {"32-bit float swapword, bottom", [] { return carriedOn<float>(32, -1, 1, 0, "swapword", "-2147483648"); },
         true, "-2147483648"},
        {"64-bit double swapbyte, 2^63", [] { return carriedOn<double>(64, -1, 1, 0, "swapbyte", "9223372036854775807"); },
         false, "-1"},
        {"64-bit double swapword, -2^63",
         [] { return carriedOn<double>(64, -1, 1, 0, "swapword", "-9223372036854775808"); }, true,
         "-9223372036854775808"},
        {"56-bit double swapbyte, 2^55", [] { return carriedOn<double>(56, -1, 1, 0, "swapbyte", "36028797018963968"); },
         false, "-1"},
        {"56-bit double swapbyte, the double below 2^55",
         [] { return carriedOn<double>(56, -1, 1, 0, "swapbyte", "36028797018963960"); }, true, "36028797018963960"},
        {"16-bit short swapbyte, top", [] { return carriedOn<short>(16, -1, 1, 0, "swapbyte", "32767"); }, true,
         "32767"},
    };
    expectCarried(rows);
}

// A value received as the raw number at an end of a range whose values lie
// further apart than its steps can have its own raw number past that end:
// a commit refuses it and says so, and never sends a number the bits read
// as another value (the top as the bottom). Any other goes out as received.
TEST(NumericFieldEnds, AValueReceivedAtAnEndIsNeverSentAsAnotherValue)
{
    const auto double60 = [] {
        return std::make_unique<ICDNumericMessageField<double>>(0, 60, "d", -57646075230342.3488,
                                                                57646075230342.3487, 0.0001, 0, false);
    };
    const auto float24 = [] {
        return std::make_unique<ICDNumericMessageField<float>>(0, 24, "f", -33606.8608f, -31929.1393f, 0.0001f,
                                                               -32768.0f, false);
    };
    const struct {
        std::function<std::unique_ptr<ICDGenericMessageField>()> make;
        long long received;
        bool sent;
    } rows[] = {
        {double60, (1LL << 59) - 1, false}, {double60, (1LL << 59) - 2, false}, {double60, -(1LL << 59), false},
        {double60, (1LL << 59) - 5000, true}, {float24, (1 << 23) - 1, false}, {float24, -(1 << 23), true},
    };
    for (const auto& r : rows) {
        const auto field = r.make();
        SCOPED_TRACE(field->getName() + " " + std::to_string(r.received));
        std::uint8_t bytes[8];
        std::memcpy(bytes, &r.received, sizeof bytes);
        ASSERT_TRUE(field->unpack(ICDRawData{bytes, sizeof bytes, 1, ICD_RAWDATA__OK}));
        std::uint8_t out[8] = {};
        ICDRawData frame{out, sizeof out, 1, ICD_RAWDATA__OK};
        testing::internal::CaptureStderr();
        const bool packed = field->pack(&frame);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(packed, r.sent);
        if (!packed) {
            EXPECT_NE(told.find("does not fit its " + std::to_string(field->getLength()) + " bits"), std::string::npos)
                << told;
            continue;
        }
        const auto twin = r.make();
        ASSERT_TRUE(twin->unpack(frame));
        EXPECT_EQ(twin->get(), field->get());
    }
}

// An IEEE reception that gives an infinity or not-a-number is refused: the
// field keeps its value, as for every other kind (the message tells it).
TEST(NumericFieldEnds, AnIeeeReceptionOfInfinityOrNotANumberIsRefused)
{
    auto real = [](float weight) {
        auto f = std::make_unique<ICDNumericMessageField<float>>(0, 32, "ieee", -10.0f, 10.0f, weight, 0.0f, false);
        EXPECT_TRUE(setNumericEncoding<float>(f.get(), weight, 0.0f, "real"));
        return f;
    };
    auto sender = real(1.0f);
    auto doubled = real(2.0f);
    ASSERT_TRUE(doubled->set(std::string("1.5")));
    const struct {
        const char* what;
        const char* sent;  // by a weight-1 sender; empty: the bytes below
        std::uint8_t fill;
        bool taken;
        const char* shown;
    } rows[] = {
        {"a finite value", "2", 0, true, "4"},
        {"the largest float, twice", "3.4028235e38", 0, false, "4"},
        {"a not-a-number pattern", "", 0xFF, false, "4"},
        {"negative infinity", "-3.4028235e38", 0, false, "4"},
        {"the smallest value", "1e-45", 0, true, "3e-45"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Bytes bytes(4);
        if (*r.sent != '\0') {
            ASSERT_TRUE(sender->set(std::string(r.sent)));
            ICDRawData raw = bytes.raw();
            ASSERT_TRUE(sender->pack(&raw));
        } else {
            bytes.bytes.assign(4, r.fill);
        }
        EXPECT_EQ(r.taken, doubled->unpack(bytes.raw()));
        EXPECT_EQ(r.shown, doubled->get());
    }
    double value = 0;
    ICDRealFloatingPointTranscoder<double> wide(1, 0, "real");
    EXPECT_FALSE(wide.decode(0x7FF0000000000000ULL, &value));  // infinity
    EXPECT_FALSE(wide.decode(0xFFF8000000000000ULL, &value));  // not a number
    EXPECT_TRUE(wide.decode(0x3FF0000000000000ULL, &value));
    EXPECT_EQ(1.0, value);
}

// A field never set starts at its range minimum as its encoding carries it
// exactly, not at the step the linear rule would take it to first.
TEST(NumericFieldEnds, AFieldStartsExactlyAtItsRangeMinimum)
{
    auto start = [](auto min, auto max, const char* encoding) {
        using T = decltype(min);
        ICDNumericMessageField<T> f(0, 8 * sizeof(T), "s", min, max, T(1), T(0), false);
        EXPECT_TRUE(setNumericEncoding<T>(&f, T(1), T(0), encoding));
        return f.get();
    };
    EXPECT_EQ("0.5", start(0.5, 10.0, "real"));
    EXPECT_EQ("12.5", start(12.5, 100.0, "real"));
    EXPECT_EQ("100", start(100.0f, 200.0f, "real"));
    EXPECT_EQ("-3", start(short(-3), short(10), "sign_module"));
    // A field set before its encoding changes keeps its value.
    ICDNumericMessageField<double> set(0, 64, "t", 0.5, 10.0, 1.0, 0.0, false);
    ASSERT_TRUE(set.set(std::string("4")));
    ASSERT_TRUE(setNumericEncoding<double>(&set, 1.0, 0.0, "real"));
    EXPECT_EQ("4", set.get());
}

}  // namespace
