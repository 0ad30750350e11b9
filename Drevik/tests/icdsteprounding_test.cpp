// Exact rounding of a number onto a field's steps, and exact reading of
// the texts a user gives, through the field as every path uses it.
#include "icdsteprounding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "ICDNumericEncoding.h"
#include "ICDNumericMessageField.h"

namespace {

using fieldtest::Bytes;

struct Outcome {
    bool accepted = false;
    std::string shown;
    std::string bytes;     // as packed, lowest address first
    std::string received;  // what a field of the same description reads
};

std::string hexOf(const Bytes& b)
{
    std::ostringstream hex;
    for (std::size_t i = 0; i < b.bytes.size(); ++i)
        hex << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int(b.bytes[i]);
    return hex.str();
}

// A field of `width` bits at bit 0 (range min..max, weight, offset and an
// encoding keyword, "" for linear) set from `text` by a script, or from
// the number alone when `asNumber` (the form, an automation).
template <class T>
Outcome setRoundingOn(unsigned width, T min, T max, T weight, T offset, const char* encoding, const std::string& text,
              bool asNumber = false)
{
    auto make = [&](const char* name) {
        auto f = std::make_unique<ICDNumericMessageField<T>>(0, width, name, min, max, weight, offset, false);
        if (*encoding != '\0') EXPECT_TRUE(setNumericEncoding<T>(f.get(), weight, offset, encoding));
        return f;
    };
    auto sender = make("s");
    auto receiver = make("r");
    Outcome o;
    testing::internal::CaptureStderr();
    if (asNumber) {
        T value{};
        EXPECT_TRUE(icd_parse_number(text, false, &value)) << text;
        o.accepted = sender->set(value);
    } else {
        o.accepted = sender->set(text);
    }
    testing::internal::GetCapturedStderr();
    o.shown = sender->get();
    Bytes bytes((width + 7) / 8);
    ICDRawData raw = bytes.raw();
    o.received = sender->pack(&raw) && receiver->unpack(raw) ? receiver->get() : "<nothing>";
    o.bytes = hexOf(bytes);
    return o;
}

struct RoundingRow {
    const char* what;
    Outcome (*run)(const std::string& text, bool asNumber);
    const char* text;
    bool accepted;
    const char* shown;  // also what the receiver reads
};

void checkRounding(const RoundingRow& r, bool asNumber)
{
    SCOPED_TRACE(std::string(r.what) + " <" + r.text + ">" + (asNumber ? " as a number" : " as a text"));
    const Outcome o = r.run(r.text, asNumber);
    EXPECT_EQ(o.accepted, r.accepted);
    EXPECT_EQ(o.shown, r.shown);
    EXPECT_EQ(o.received, r.shown);
}

// Weight 0.1, offset 0, signed 16 bits.
Outcome tenths(const std::string& t, bool n) { return setRoundingOn<double>(16, -100, 100, 0.1, 0, "", t, n); }
Outcome tenthsFloat(const std::string& t, bool n) { return setRoundingOn<float>(16, -100, 100, 0.1f, 0, "", t, n); }
Outcome fifths(const std::string& t, bool n) { return setRoundingOn<double>(16, 0, 100, 0.2, 0, "", t, n); }
Outcome thousandthsOff(const std::string& t, bool n) { return setRoundingOn<double>(16, 0, 10, 0.001, -0.0005, "", t, n); }
Outcome tenthsSwap(const std::string& t, bool n) { return setRoundingOn<double>(16, -100, 100, 0.1, 0, "swapbyte", t, n); }
Outcome wholeDouble(const std::string& t, bool n) { return setRoundingOn<double>(64, 0, 1e19, 1, 0, "", t, n); }

TEST(StepRoundingTies, AHalfStepRoundsAwayFromZeroOnEveryPath)
{
    const RoundingRow rows[] = {
        // A decimal half step is a tie whatever the double next to it.
        {"0.15 is 1.5 steps of 0.1", tenths, "0.15", true, "0.2"},
        {"0.35", tenths, "0.35", true, "0.4"},
        {"0.25", tenths, "0.25", true, "0.3"},
        {"-0.15 away from zero", tenths, "-0.15", true, "-0.2"},
        {"-0.05", tenths, "-0.05", true, "-0.1"},
        {"just below a half", tenths, "0.149", true, "0.1"},
        {"just above a half", tenths, "0.151", true, "0.2"},
        {"a step", tenths, "0.3", true, "0.3"},
        {"0.3 is 1.5 steps of 0.2", fifths, "0.3", true, "0.4"},
        {"0.1 with weight 0.2", fifths, "0.1", true, "0.2"},
        {"the offset counts as written", thousandthsOff, "0.001", true, "0.0015"},
        {"float 0.15", tenthsFloat, "0.15", true, "0.2"},
        {"float -0.25", tenthsFloat, "-0.25", true, "-0.3"},
        {"swap-encoded 0.15", tenthsSwap, "0.15", true, "0.2"},
        // Below a half in exact arithmetic, whatever adding 0.5 gives.
        {"0.49999999999999994 steps", wholeDouble, "0.49999999999999994", true, "0"},
        {"0.5 steps", wholeDouble, "0.5", true, "1"},
    };
    for (const RoundingRow& r : rows) {
        checkRounding(r, false);
        checkRounding(r, true);
    }
}

TEST(StepRoundingTies, ATextBeyondItsTypesPrecisionIsTheNumberItWrites)
{
    // The float nearest 0.14999999999 is the float nearest 0.15; the text
    // lies below the half step all the same. The same holds for a double.
    EXPECT_EQ(tenthsFloat("0.14999999999", false).shown, "0.1");
    EXPECT_EQ(tenthsFloat("0.15000000001", false).shown, "0.2");
    EXPECT_EQ(tenths("0.14999999999999999999", false).shown, "0.1");
    EXPECT_EQ(tenths("-0.1499999999999999999999999", false).shown, "-0.1");
    EXPECT_EQ(tenths("0.15000000000000000000000000000000000000000001", false).shown, "0.2");
}

// Every whole number a float (2^23..2^24) or a double (2^52..2^53) holds
// is its own step with weight 1: none goes out as the next one.
template <class T>
void expectWholeNumbersExact(std::uint64_t first, std::uint64_t end, std::uint64_t stride, T max)
{
    for (std::uint64_t v = first; v < end; v += stride) {
        const std::string text = std::to_string(v);
        for (bool asNumber : {false, true}) {
            const Outcome o = setRoundingOn<T>(8 * sizeof(T), 0, max, 1, 0, "", text, asNumber);
            ASSERT_TRUE(o.accepted) << text;
            ASSERT_EQ(o.shown, text);
            ASSERT_EQ(o.received, text);
        }
    }
}

TEST(StepRoundingWhole, WholeNumbersAtTheTopOfTheMantissaStayExact)
{
    expectWholeNumbersExact<float>((1U << 23) + 1, 1U << 24, 99991, 2e7f);
    expectWholeNumbersExact<double>((1ULL << 52) + 1, 1ULL << 53, 999999999999ULL, 1e19);
    const Outcome odd = setRoundingOn<float>(32, 0, 2e7f, 1, 0, "", "8388609");
    EXPECT_EQ(odd.bytes, "01 00 80 00");
    const Outcome big = setRoundingOn<double>(64, 0, 1e19, 1, 0, "", "4503599627370497");
    EXPECT_EQ(big.bytes, "01 00 00 00 00 00 10 00");
}

TEST(StepRoundingRaw, TheRawNumberIsTheExactlyRoundedQuotient)
{
    const struct {
        double value, offset, lsb;
        bool ok;
        long long raw;
    } rows[] = {
        {0.15, 0, 0.1, true, 2},
        {-0.15, 0, 0.1, true, -2},
        {0.001, -0.0005, 0.001, true, 2},
        {2.5, 0, 1, true, 3},
        {-2.5, 0, 1, true, -3},
        {0.49999999999999994, 0, 1, true, 0},
        // The value of a step whose shortest text is a tie: its own step.
        {-77516216620375.546875, 0, 0.02, true, -3875810831018777},
        {4503599627370497, 0, 1, true, 4503599627370497},
        {-9223372036854775808.0, 0, 1, true, std::numeric_limits<long long>::min()},
        {1e300, 0, 1, false, 0},
        {std::nan(""), 0, 1, false, 0},
    };
    for (const auto& r : rows) {
        unsigned long long raw = 0;
        const bool ok = icd_step::roundStep(r.value, r.offset, r.lsb, nullptr, &raw);
        EXPECT_EQ(ok, r.ok) << r.value;
        if (r.ok) EXPECT_EQ(static_cast<long long>(raw), r.raw) << r.value;
    }
    // The top of the unsigned raw range, and one step beyond it.
    unsigned long long raw = 0;
    EXPECT_TRUE(icd_step::roundStep(18446744073709549568.0, 0.0, 1.0, nullptr, &raw));
    EXPECT_EQ(raw, 18446744073709549568ULL);
    EXPECT_FALSE(icd_step::roundStep(18446744073709551616.0, 0.0, 1.0, nullptr, &raw));
}

// The double arithmetic decides only what the exact arithmetic decides
// the same way: on values a hair from a half step, either side, at small
// and large step counts, negative and positive, and on values anywhere.
template <class T>
void expectQuickRoundingExact(T lsb, T offset)
{
    const icd_step::Scale scale = icd_step::scaleOf(offset, lsb);
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    int compared = 0;
    for (int i = 0; i < 1500; ++i) {
        const int digits = static_cast<int>(next() % 50);  // step counts up to 2^50
        const double steps = static_cast<double>(next() >> (63 - digits));
        const double sign = (next() & 1) ? -1.0 : 1.0;
        // A half step, a little below or above it, a whole step, anything.
        const double fractions[] = {0.5, 0.5 - std::ldexp(1.0, -30), 0.5 + std::ldexp(1.0, -30), 0.0,
                                    static_cast<double>(next() >> 11) * 0x1p-53};
        for (double f : fractions) {
            const T value = static_cast<T>(sign * (steps + f) * static_cast<double>(lsb) + static_cast<double>(offset));
            if (!std::isfinite(value)) continue;
            unsigned long long quick = 0, exact = 0;
            const bool quickOk = icd_step::roundStep(scale, value, offset, lsb, nullptr, &quick);
            const bool exactOk = icd_step::roundExactly(value, offset, lsb, nullptr, &exact);
            ASSERT_EQ(quickOk, exactOk) << std::setprecision(17) << value;
            if (exactOk) {
                ASSERT_EQ(quick, exact) << std::setprecision(17) << value << " lsb " << lsb;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 5000);
}

TEST(StepRoundingRaw, TheQuickPathAgreesWithTheExactOne)
{
    expectQuickRoundingExact<double>(0.5, -10);
    expectQuickRoundingExact<double>(0.1, 0);
    expectQuickRoundingExact<double>(1e-7, 1000.1);
    expectQuickRoundingExact<double>(-0.3, 0.25);
    expectQuickRoundingExact<double>(1, 0);
    expectQuickRoundingExact<float>(0.1f, 0);
    expectQuickRoundingExact<float>(7, -1000.25f);
}

// Integer kinds read every digit of a text before truncating toward zero.
template <class T>
Outcome wide(const std::string& t, bool) { return setRoundingOn<T>(icd_value_traits<T>::bits, T(0), icd_value_traits<T>::max(), T(1), T(0), "", t); }
template <class T>
Outcome wideSigned(const std::string& t, bool) { return setRoundingOn<T>(icd_value_traits<T>::bits, icd_value_traits<T>::min(), icd_value_traits<T>::max(), T(1), T(0), "", t); }

TEST(NumberTextExact, LongDecimalTextsTruncateExactlyIntoIntegerKinds)
{
    const RoundingRow rows[] = {
        {"long64 just below the top", wideSigned<long long>, "9223372036854775806.9", true, "9223372036854775806"},
        {"long64 top and a fraction", wideSigned<long long>, "9223372036854775807.99999", true, "9223372036854775807"},
        {"long64 beyond", wideSigned<long long>, "9223372036854775808.1", false, "-9223372036854775808"},
        {"long64 bottom and a fraction", wideSigned<long long>, "-9223372036854775808.9", true,
         "-9223372036854775808"},
        {"ulong64 just below the top", wide<unsigned long long>, "18446744073709551614.9", true,
         "18446744073709551614"},
        {"ulong64 top and a fraction", wide<unsigned long long>, "18446744073709551615.5", true,
         "18446744073709551615"},
        {"ulong64 20 digits beyond", wide<unsigned long long>, "18446744073709551616.0", false, "0"},
        {"ulong64 21 digits", wide<unsigned long long>, "100000000000000000000.0", false, "0"},
        {"ulong64 with an exponent", wide<unsigned long long>, "1.8446744073709551615e19", true,
         "18446744073709551615"},
        {"short 4.99..9", wideSigned<short>, "4.9999999999999999999999", true, "4"},
        {"int -2.99..9", wideSigned<int>, "-2.99999999999999999999", true, "-2"},
        {"uint above -1", wide<unsigned int>, "-0.9", true, "0"},
        {"uint -1", wide<unsigned int>, "-1.0", false, "0"},
        {"int 1e1", wideSigned<int>, "1e1", true, "10"},
        {"int 12345e-2", wideSigned<int>, "12345e-2", true, "123"},
        {"int tiny", wideSigned<int>, "1e-999999999999", true, "0"},
        {"int huge exponent", wideSigned<int>, "1e999999999999", false, "-2147483648"},
    };
    for (const RoundingRow& r : rows) checkRounding(r, false);
    const std::string manyDigits = "7." + std::string(3000, '9');
    EXPECT_EQ(wideSigned<int>(manyDigits, false).shown, "7");
    EXPECT_EQ(wideSigned<long long>("-" + std::string(5000, '0') + "12.5", false).shown, "-12");
}

TEST(NumberTextExact, HexadecimalIntoAFloatingKindRoundsOnce)
{
    const struct {
        const char* text;
        double expected;
    } rows[] = {
        {"0x10000000000000801", std::ldexp(1.0, 64) + 4096},
        {"0x100000000000007ff", std::ldexp(1.0, 64)},
        {"-0x10000000000000801", -(std::ldexp(1.0, 64) + 4096)},
        {"0x20000000000001", std::ldexp(1.0, 53)},  // a tie, to even
        {"0x20000000000003", std::ldexp(1.0, 53) + 4},
    };
    for (const auto& r : rows) {
        double value = 0;
        ASSERT_TRUE(icd_parse_number(r.text, false, &value)) << r.text;
        EXPECT_EQ(value, r.expected) << r.text;
    }
    // Octal beyond 64 bits in a description, once too: 2^66 + 2^13 + 1 is
    // above the half between two doubles (rounded twice it would be 2^66).
    double value = 0;
    ASSERT_TRUE(icd_parse_number("01" + std::string(17, '0') + "20001", true, &value));
    EXPECT_EQ(value, std::ldexp(1.0, 66) + std::ldexp(1.0, 14));
    float single = 0;
    ASSERT_TRUE(icd_parse_number("0x1000001", false, &single));  // 2^24 + 1, a tie, to even
    EXPECT_EQ(single, 16777216.0f);
    ASSERT_TRUE(icd_parse_number("0x1000003", false, &single));
    EXPECT_EQ(single, 16777220.0f);
}

TEST(NegativeZero, AZeroIsHeldAndSentAsItIsShown)
{
    for (const char* encoding : {"real", ""}) {
        SCOPED_TRACE(encoding);
        auto f = std::make_unique<ICDNumericMessageField<float>>(0, 32, "z", -10.0f, 10.0f, 1.0f, 0.0f, false);
        if (*encoding != '\0') ASSERT_TRUE(setNumericEncoding<float>(f.get(), 1.0f, 0.0f, encoding));
        ASSERT_TRUE(f->set(std::string("5")));
        ASSERT_TRUE(f->set(std::string("-0")));
        EXPECT_EQ(f->get(), "0");
        Bytes bytes(4);
        ICDRawData raw = bytes.raw();
        ASSERT_TRUE(f->pack(&raw));
        EXPECT_EQ(hexOf(bytes), "00 00 00 00");
        ASSERT_TRUE(f->set(-0.0f));
        ASSERT_TRUE(f->set(std::string("1e-50")));
        raw = bytes.raw();
        ASSERT_TRUE(f->pack(&raw));
        EXPECT_EQ(hexOf(bytes), "00 00 00 00");
        EXPECT_FALSE(std::signbit(std::stof(f->get())));
    }
}

}  // namespace

namespace {

// Steps past a float's 2^24 and a double's 2^53: the exact step of the
// value held, the weight as written, goes out (bytes lowest address first).
Outcome tenthsFloat32(const std::string& t, bool n) { return setRoundingOn<float>(32, 0, 4e8f, 0.1f, 0, "", t, n); }
Outcome tenMillionthsFloat32(const std::string& t, bool n)
{
    return setRoundingOn<float>(32, 0, 400, 1e-7f, 0, "", t, n);
}
Outcome thirdsFloat32(const std::string& t, bool n) { return setRoundingOn<float>(32, 0, 1e9f, 0.3f, 0, "", t, n); }
Outcome tenthsDouble64(const std::string& t, bool n) { return setRoundingOn<double>(64, 0, 1e18, 0.1, 0, "", t, n); }

TEST(StepRoundingLarge, LargeStepCountsSendTheExactStepOfTheValueHeld)
{
    const struct {
        Outcome (*run)(const std::string&, bool);
        const char* text;
        const char* shown;
        const char* bytes;
    } rows[] = {
        {tenthsFloat32, "10000000", "1e+07", "00 e1 f5 05"},           // 100000000 steps
        {tenthsFloat32, "100000000", "1e+08", "00 ca 9a 3b"},          // 1000000000
        {tenthsFloat32, "4529909.7", "4529909.5", "97 35 b3 02"},      // 45299095
        {tenMillionthsFloat32, "5", "5", "80 f0 fa 02"},               // 50000000
        {tenMillionthsFloat32, "100", "100", "00 ca 9a 3b"},           // 1000000000
        {thirdsFloat32, "300000000", "3e+08", "00 ca 9a 3b"},          // 1000000000
        {tenthsDouble64, "1e17", "1e+17", "00 00 00 00 00 00 00 10"},  // 10^18 = 0x0de0b6b3a7640000
    };
    for (const auto& r : rows) {
        for (bool asNumber : {false, true}) {
            SCOPED_TRACE(std::string(r.text) + (asNumber ? " as a number" : " as a text"));
            const Outcome o = r.run(r.text, asNumber);
            EXPECT_TRUE(o.accepted);
            EXPECT_EQ(o.shown, r.shown);
            EXPECT_EQ(o.received, r.shown);
            if (std::string(r.bytes) != "00 00 00 00 00 00 00 10") EXPECT_EQ(o.bytes, r.bytes);
        }
    }
    EXPECT_EQ(tenthsDouble64("1e17", false).bytes, "00 00 64 a7 b3 b6 e0 0d");
}

// A float whose raw numbers reach past its precision holds the exact
// step of the text, rounded once.
TEST(StepRoundingLarge, AFloatHoldsTheExactStepOfTheText)
{
    const auto wide = [](const std::string& t, bool n) {
        return setRoundingOn<float>(33, -2147483648.0f, 1e10f, 7, -2147483648.0f, "", t, n);
    };
    EXPECT_EQ(wide("13", false).shown, "12");
    EXPECT_EQ(wide("1000", false).shown, "999");
    EXPECT_EQ(wide("1000", false).received, "999");
    const Outcome tenths64 = setRoundingOn<float>(64, 0, 1e10f, 0.1f, 0, "", "65");
    EXPECT_TRUE(tenths64.accepted);
    EXPECT_EQ(tenths64.shown, "65");
    EXPECT_EQ(tenths64.bytes, "8a 02 00 00 00 00 00 00");
}

// Both ends are one rule: a text whose exact step rounds onto an end's
// step is that end, half a step beyond or more is refused.
TEST(StepRoundingEnds, AHalfStepBeyondAnEndIsRefusedOnEveryKind)
{
    const auto float32 = [](const std::string& t, bool n) {
        return setRoundingOn<float>(32, -3e9f, 3e9f, 1, 0, "", t, n);
    };
    const auto double8 = [](const std::string& t, bool n) {
        return setRoundingOn<double>(8, -200, 200, 0.5, 10, "", t, n);
    };
    const auto double64 = [](const std::string& t, bool n) {
        return setRoundingOn<double>(64, -1e19, 1e19, 1, 0, "", t, n);
    };
    const auto int16 = [](const std::string& t, bool n) { return setRoundingOn<int>(16, -99999, 99999, 3, 1, "", t, n); };
    const auto ushort8 = [](const std::string& t, bool n) {
        return setRoundingOn<unsigned short>(8, 0, 1000, 2, 0, "", t, n);
    };
    const RoundingRow rows[] = {
        {"float bottom", float32, "-2147483648", true, "-2147483648"},
        {"float bottom and 0.4", float32, "-2147483648.4", true, "-2147483648"},
        {"float half beyond the bottom", float32, "-2147483648.5", false, "-2147483648"},
        {"float a step beyond the bottom", float32, "-2147483649", false, "-2147483648"},
        {"float below the top, nearest a step", float32, "2147483583.9", true, "2147483520"},
        {"float top step", float32, "2147483647.4", true, "2147483520"},
        {"float half beyond the top", float32, "2147483647.5", false, "-2147483648"},
        {"double 8 bottom -54 and 0.24", double8, "-54.24", true, "-54"},
        {"double 8 half beyond the bottom", double8, "-54.25", false, "-54"},
        {"double 8 top 73.5 and 0.24", double8, "73.74", true, "73.5"},
        {"double 8 half beyond the top", double8, "73.75", false, "-54"},
        {"double 64 bottom", double64, "-9223372036854775808", true, "-9223372036854775808"},
        {"double 64 a step below the bottom", double64, "-9223372036854775809", false, "-9223372036854775808"},
        {"int top 98302 and 1", int16, "98303", true, "98302"},
        {"int a step beyond the top", int16, "98304", false, "-98303"},
        {"int bottom -98303 and 1", int16, "-98304", true, "-98303"},
        {"int beyond the bottom", int16, "-98305", false, "-98303"},
        {"ushort top 510 and 0", ushort8, "510", true, "510"},
        {"ushort half a step beyond", ushort8, "511", false, "0"},
    };
    for (const RoundingRow& r : rows) checkRounding(r, false);
}

}  // namespace

namespace {

// Every raw number of a linear floating field against an exact decimal
// model: each number in ten-thousandths (the finest digit of any weight or
// offset below) as a 128-bit whole number, whatever T's arithmetic does.
using Units = __int128;
constexpr int kPlaces = 4;
constexpr long long kUnit = 10000;

// "-327.68" -> -3276800.
Units unitsOf(const std::string& text)
{
    const bool negative = text[0] == '-';
    std::size_t i = negative ? 1 : 0;
    Units v = 0;
    int places = -1;
    for (; i < text.size(); ++i) {
        if (text[i] == '.') {
            places = 0;
            continue;
        }
        v = v * 10 + (text[i] - '0');
        if (places >= 0) ++places;
    }
    for (places = std::max(places, 0); places < kPlaces; ++places) v *= 10;
    return negative ? -v : v;
}

// The plain decimal text of units / 10^4, no trailing zeros: "-35.91".
std::string textOfUnits(Units u)
{
    const bool negative = u < 0;
    unsigned __int128 m = negative ? static_cast<unsigned __int128>(-u) : static_cast<unsigned __int128>(u);
    unsigned fraction = static_cast<unsigned>(m % kUnit);
    m /= kUnit;
    std::string whole;
    do {
        whole.insert(whole.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    std::string out = (negative && (whole != "0" || fraction != 0) ? "-" : "") + whole;
    if (fraction != 0) {
        std::string digits(kPlaces, '0');
        for (int i = kPlaces - 1; i >= 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
        out += "." + digits.substr(0, digits.find_last_not_of('0') + 1);
    }
    return out;
}

// Whether the number a text writes (digits, a point, an exponent: what
// to_chars gives) lies less than half of `step` units from `x` units.
bool withinHalfAStep(const std::string& text, Units x, Units step)
{
    bool negative = false;
    Units m = 0;
    long long exp10 = 0;
    std::size_t i = 0;
    if (text[i] == '-') {
        negative = true;
        ++i;
    }
    bool point = false;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') {
            point = true;
        } else {
            m = m * 10 + (text[i] - '0');
            if (point) --exp10;
        }
    }
    if (i < text.size()) exp10 += std::stoll(text.substr(i + 1));
    if (negative) m = -m;
    // 2 |m 10^e - x 10^-4| < step 10^-4, scaled to whole numbers.
    long long shift = exp10 + kPlaces;
    Units a = m, b = x, scaledStep = step;
    for (; shift > 0; --shift)
        if (__builtin_mul_overflow(a, Units(10), &a)) return false;
    for (; shift < 0; ++shift)
        if (__builtin_mul_overflow(b, Units(10), &b) || __builtin_mul_overflow(scaledStep, Units(10), &scaledStep)) return false;
    Units d = a - b;
    if (d < 0) d = -d;
    return 2 * d < scaledStep;
}

struct Layout {
    bool isFloat;
    unsigned width;
    const char* weight;
    const char* offset;
    bool signedRaw;
};

std::string nameOf(const Layout& l)
{
    return std::string(l.isFloat ? "float" : "double") + " " + std::to_string(l.width) + " bits, weight " + l.weight +
           ", offset " + l.offset + (l.signedRaw ? ", signed" : ", unsigned");
}

// The layout's weight and offset, as T reads their texts.
template <class T>
bool scalingOf(const Layout& l, T* weight, T* offset)
{
    if (icd_parse_number(l.weight, false, weight) && icd_parse_number(l.offset, false, offset)) return true;
    ADD_FAILURE() << nameOf(l);
    return false;
}

// A field of the layout: its range spans every raw number, so its raw is
// signed exactly where the layout's is.
template <class T>
std::unique_ptr<ICDNumericMessageField<T>> fieldOf(const Layout& l, T weight, T offset)
{
    ICDDefaultTranscoder<T> linear(weight, offset, "linear");
    const long long low = l.signedRaw ? -(1LL << (l.width - 1)) : 0;
    const long long high = l.signedRaw ? (1LL << (l.width - 1)) - 1 : (1LL << l.width) - 1;
    T min{}, max{};
    EXPECT_TRUE(linear.decode(low, &min) && linear.decode(high, &max)) << nameOf(l);
    // (A float may hold the lowest raw's value as the offset's own.)
    if (l.signedRaw) min = std::min(min, std::nextafter(offset, -std::numeric_limits<T>::infinity()));
    return std::make_unique<ICDNumericMessageField<T>>(0, l.width, "v", l.signedRaw ? min : offset, max, weight,
                                                       offset, false);
}

// What a field holds and sends: its value's bits, its text, its frame.
template <class T>
struct FieldState {
    T value{};
    std::string text;
    bool packed = false;
    std::uint64_t frame = 0;
    bool operator==(const FieldState& o) const
    {
        return icd_numeric_detail::sameBits(value, o.value) && text == o.text && packed == o.packed &&
               frame == o.frame;
    }
    std::string frameText() const { return packed ? std::to_string(frame) : "<not packed>"; }
};

template <class T>
FieldState<T> stateOf(ICDNumericMessageField<T>& field)
{
    FieldState<T> s;
    s.text = field.get();
    if constexpr (std::is_same_v<T, float>)
        field.getAsFloat(&s.value);
    else
        field.getAsDouble(&s.value);
    std::uint8_t bytes[8] = {};
    ICDRawData raw{bytes, sizeof bytes, 1, ICD_RAWDATA__OK};
    s.packed = field.pack(&raw);
    std::memcpy(&s.frame, bytes, sizeof bytes);  // (little-endian test machines)
    return s;
}

// setField(getField()) changes nothing: the field holds the same value,
// shows the same text and sends the same raw number as before. From the
// value set as the exact text of a raw number, and from that raw number
// received (but for a value beyond the ends the field holds, which no set
// holds: the top raw numbers of a float too coarse for its steps).
template <class T>
std::string shownTextSetsItAgain(ICDNumericMessageField<T>& field, const std::string& text, long long raw)
{
    FieldState<T> set;
    for (bool received : {false, true}) {
        if (received) {
            std::uint8_t bytes[8];
            std::memcpy(bytes, &raw, sizeof bytes);
            if (!field.unpack(ICDRawData{bytes, sizeof bytes, 1, ICD_RAWDATA__OK}))
                return "raw " + std::to_string(raw) + " is not received";
        } else if (!field.set(text)) {
            return "'" + text + "' is refused";
        }
        const FieldState<T> before = stateOf(field);
        // (Received as it was set: the same round trip again.)
        if (received && (before == set || before.value < field.getBoundMin() || before.value > field.getBoundMax()))
            continue;
        const bool taken = field.set(before.text);
        const FieldState<T> after = stateOf(field);
        if (!taken || !(after == before))
            return std::string(received ? "received, " : "set, ") + "shown as '" + before.text + "' (frame " +
                   before.frameText() + "); that text set again " +
                   (taken ? "shows '" + after.text + "' (frame " + after.frameText() + ")" : std::string("is refused"));
        set = before;
    }
    return "";
}

// Each raw number of the layout, through its linear transcoder as a field
// calls it: the exact text of raw * weight + offset encodes to that raw;
// the raw decodes to the T nearest that exact value; and where T's
// precision is finer than the step, that value's text lies within half a
// step of it and encodes back to the same raw. Answers the count of raws
// that failed (the first few reported).
template <class T>
int checkRaws(const Layout& l, const std::vector<long long>& raws)
{
    T weight{}, offset{};
    if (!scalingOf(l, &weight, &offset)) return 1;
    ICDDefaultTranscoder<T> linear(weight, offset, "linear");
    const Units w = unitsOf(l.weight), o = unitsOf(l.offset);
    int failures = 0;
    auto fail = [&](long long raw, const std::string& what) {
        if (++failures <= 5) ADD_FAILURE() << nameOf(l) << ", raw " << raw << ": " << what;
    };
    IcdNumberText number;
    for (long long raw : raws) {
        const Units exact = static_cast<Units>(raw) * w + o;
        const std::string text = textOfUnits(exact);
        T read{};
        unsigned long long encoded = 0;
        if (!icd_read_number_text(text, false, &number) || !icd_number_as(number, &read) ||
            !linear.encodeNumber(read, &number, &encoded) || encoded != static_cast<unsigned long long>(raw)) {
            fail(raw, "'" + text + "' encodes to " + std::to_string(static_cast<long long>(encoded)));
            continue;
        }
        T decoded{};
        const bool ok = l.signedRaw ? linear.decode(raw, &decoded)
                                    : linear.decode(static_cast<unsigned long long>(raw), &decoded);
        const T nearest = std::is_same_v<T, float> ? std::strtof(text.c_str(), nullptr)
                                                   : static_cast<T>(std::strtod(text.c_str(), nullptr));
        if (!ok || !(decoded == nearest)) {
            std::ostringstream got;
            got << std::setprecision(17) << decoded;
            fail(raw, "decodes to " + got.str() + ", not the nearest value of '" + text + "'");
            continue;
        }
        const T magnitude = std::fabs(decoded);
        const T ulp = std::nextafter(magnitude, std::numeric_limits<T>::infinity()) - magnitude;
        if (4 * static_cast<double>(ulp) > std::fabs(static_cast<double>(weight))) continue;
        const std::string shown = icd_numeric_detail::formatValue(decoded);
        unsigned long long back = 0;
        if (!withinHalfAStep(shown, exact, w) || !icd_read_number_text(shown, false, &number) ||
            !icd_number_as(number, &read) || !linear.encodeNumber(read, &number, &back) || back != encoded)
            fail(raw, "'" + text + "' is shown as '" + shown + "', which encodes to " +
                          std::to_string(static_cast<long long>(back)));
    }
    return failures;
}

// Under the sanitizers, which look for faults of memory and threads, every
// 61st value of a layout is checked (every one takes minutes there); the
// plain build checks every value.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long kValueStride = 61;
#else
constexpr long long kValueStride = 1;
#endif

// A field of the layout shows, for each raw number set as its exact text or
// received, a text that sets that value and raw number again. A raw whose
// value is the previous raw's (a float too coarse for its steps) sets and
// shows the same: it is passed over. Answers the count of raws that failed
// (the first few reported).
template <class T>
int checkShownTexts(const Layout& l, const std::vector<long long>& raws)
{
    T weight{}, offset{};
    if (!scalingOf(l, &weight, &offset)) return 1;
    ICDDefaultTranscoder<T> linear(weight, offset, "linear");
    const std::unique_ptr<ICDNumericMessageField<T>> field = fieldOf(l, weight, offset);
    const Units w = unitsOf(l.weight), o = unitsOf(l.offset);
    int failures = 0;
    long long walked = 0;
    T previous = std::numeric_limits<T>::quiet_NaN();
    testing::internal::CaptureStderr();  // (a refused text says so)
    for (long long raw : raws) {
        T value{};
        if (!(l.signedRaw ? linear.decode(raw, &value) : linear.decode(static_cast<unsigned long long>(raw), &value)))
            continue;  // (the transcoder's walk tells it)
        const bool same = icd_numeric_detail::sameBits(value, previous);
        previous = value;
        if (same || walked++ % kValueStride != 0) continue;
        const std::string again = shownTextSetsItAgain(*field, textOfUnits(static_cast<Units>(raw) * w + o), raw);
        if (!again.empty() && ++failures <= 5) ADD_FAILURE() << nameOf(l) << ", raw " << raw << ": " << again;
    }
    testing::internal::GetCapturedStderr();
    return failures;
}

// Every raw of a narrow field; both ends, around zero and spread samples
// of a wide one.
std::vector<long long> rawsOf(unsigned width, bool signedRaw)
{
    const long long low = signedRaw ? -(1LL << (width - 1)) : 0;
    const long long high = signedRaw ? (1LL << (width - 1)) - 1 : (1LL << width) - 1;
    std::vector<long long> raws;
    if (width <= 16) {
        for (long long r = low; r <= high; ++r) raws.push_back(r);
        return raws;
    }
    raws = {low, low + 1, high - 1, high, 0, 1};
    if (signedRaw) raws.push_back(-1);
    const unsigned long long span = static_cast<unsigned long long>(high - low) + 1;
    for (unsigned long long i = 1; i <= 150; ++i)
        raws.push_back(low + static_cast<long long>((i * 0x9E3779B97F4A7C15ULL) % span));
    return raws;
}

const char* const kWeights[] = {"0.0001", "0.001", "0.01", "0.02", "0.05", "0.1", "0.125",
                                "0.25",   "0.3",   "0.5",  "1",    "2",    "7",   "100"};
// 0, whole numbers, decimal fractions.
const char* const kOffsets[] = {"0",   "-100",   "-40",    "-1000",   "-32768", "-2147483648",
                                "0.5", "273.15", "-327.68", "-3.2768"};

// Sixteen bits, every raw: each weight beside a whole and a decimal offset
// (or 0), signed and unsigned raws; floats take every other row.
const struct {
    const char* weight;
    const char* offset;
    bool signedRaw;
} k16Bits[] = {
    {"0.0001", "-3.2768", true}, {"0.0001", "0", false},
    {"0.001", "-1000", true},    {"0.001", "0.5", false},
    {"0.01", "-100", true},      {"0.01", "-100", false},  // '-35.91' once held -427.68, sent -35.91 nowhere
    {"0.01", "-2147483648", true}, {"0.01", "273.15", false},
    {"0.02", "-327.68", true},   {"0.02", "-40", false},
    {"0.05", "-32768", true},    {"0.05", "0.5", false},
    {"0.1", "-40", false},       {"0.1", "-40", true},  // '-3.8' once held and sent as -40
    {"0.1", "-327.68", true},    {"0.1", "-1000", false},
    {"0.125", "-1000", true},    {"0.125", "273.15", false},
    {"0.25", "-40", true},       {"0.25", "-3.2768", false},
    {"0.3", "-2147483648", true}, {"0.3", "-100", false},
    {"0.5", "-327.68", true},    {"0.5", "0", false},
    {"1", "273.15", true},       {"1", "-32768", false},
    {"2", "-1000", true},        {"2", "-3.2768", false},
    {"7", "-40", true},          {"7", "273.15", false},
    {"100", "0.5", true},        {"100", "0", false},
};

// Eight and twelve bits, every raw, and the wide widths sampled: every
// weight beside every offset (12 bits, signed and unsigned raws by turns);
// sixteen bits, every raw, of the table above (floats every other row).
// 24 bits: 0.01/-100 '3.34' once held 83786.07.
template <class Check>
int forEachModelLayout(bool isFloat, Check check)
{
    int failures = 0;
    for (unsigned width : {8U, 12U, 24U, 32U, 53U}) {
        int turn = 0;
        for (const char* weight : kWeights)
            for (const char* offset : kOffsets) {
                ++turn;
                for (bool signedRaw : {true, false})
                    if (width != 12 || signedRaw == (turn % 2 == 0))
                        failures += check(Layout{isFloat, width, weight, offset, signedRaw});
            }
    }
    for (std::size_t i = 0; i < std::size(k16Bits); ++i)
        if (!isFloat || i % 2 == 0)
            failures += check(Layout{isFloat, 16, k16Bits[i].weight, k16Bits[i].offset, k16Bits[i].signedRaw});
    return failures;
}

TEST(StepRoundingModel, EveryRawIsSetAndReadAsTheExactValue)
{
    int failures = 0;
    for (bool isFloat : {false, true}) {
        failures += forEachModelLayout(isFloat, [](const Layout& l) {
            return l.isFloat ? checkRaws<float>(l, rawsOf(l.width, l.signedRaw))
                             : checkRaws<double>(l, rawsOf(l.width, l.signedRaw));
        });
    }
    EXPECT_EQ(failures, 0);
}

// setField(getField()) changes nothing, on every raw of the table (a test
// for each type, run side by side).
TEST(StepRoundingModel, EveryDoubleShowsATextThatSetsItsValueAndRawAgain)
{
    EXPECT_EQ(forEachModelLayout(false, [](const Layout& l) {
                  return checkShownTexts<double>(l, rawsOf(l.width, l.signedRaw));
              }),
              0);
}

TEST(StepRoundingModel, EveryFloatShowsATextThatSetsItsValueAndRawAgain)
{
    EXPECT_EQ(forEachModelLayout(true, [](const Layout& l) {
                  return checkShownTexts<float>(l, rawsOf(l.width, l.signedRaw));
              }),
              0);
}

// Layouts whose values lie nearly a step apart in their type, or further:
// a double of 53 bits whose steps of 0.001 lie about 2^-10 apart at the
// top of its raw range, a float of 24 bits whose steps of 0.025 lie 2^-5
// apart from 2^18 up. Each with runs of raws where its values lie that far
// apart, and its spread samples.
std::vector<long long> runsAround(const Layout& l, std::initializer_list<long long> centres, long long half)
{
    std::vector<long long> raws = rawsOf(l.width, l.signedRaw);
    const long long low = raws[0], high = raws[3];
    for (long long centre : centres)
        for (long long r = std::max(low, centre - half); r <= std::min(high, centre + half); ++r) raws.push_back(r);
    return raws;
}

TEST(StepRoundingModel, CoarseValuesShowATextThatSetsTheSameStep)
{
    const Layout wideDouble{false, 53, "0.001", "-3.2768", true};
    const Layout coarseFloat{true, 24, "0.025", "0.01", false};
    const std::vector<long long> doubleRaws =
        runsAround(wideDouble, {4503599627370458LL, -4503599627370496LL, 2251799813685248LL}, 300);
    const std::vector<long long> floatRaws = runsAround(coarseFloat, {10821043, 16776915, 4194304}, 300);
    EXPECT_EQ(checkRaws<double>(wideDouble, doubleRaws) + checkShownTexts<double>(wideDouble, doubleRaws), 0);
    EXPECT_EQ(checkRaws<float>(coarseFloat, floatRaws) + checkShownTexts<float>(coarseFloat, floatRaws), 0);
}

}  // namespace

namespace {

// Layouts a whole offset beside a decimal weight once sent and showed
// other values for, through real fields: the exact text set, the bytes
// that go out and what a field of the same description reads from them.
TEST(StepRoundingModel, FieldsSendAndReadTheExactTextOfEveryMixOfWeightAndOffset)
{
    const struct {
        const char* what;
        bool isFloat;
        unsigned width;
        double weight, offset;
        bool signedRaw;
        const char* text;
        const char* bytes;
    } rows[] = {
        {"0.01/-100 '-35.91'", false, 16, 0.01, -100, true, "-35.91", "09 19"},
        {"0.01/-100 '-35.91', unsigned", false, 16, 0.01, -100, false, "-35.91", "09 19"},
        {"0.1/-40 '-3.8'", false, 16, 0.1, -40, false, "-3.8", "6a 01"},
        {"24-bit 0.01/-100 '3.34'", false, 24, 0.01, -100, true, "3.34", "5e 28 00"},
        {"whole weight, decimal offset", false, 16, 7, 273.15, true, "-229102.85", "00 80"},
        {"32-bit 0.01/-40 top", false, 32, 0.01, -40, false, "42949632.95", "ff ff ff ff"},
        {"float 16-bit 0.02/-327.68", true, 16, 0.02, -327.68, true, "327.66", "ff 7f"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const long double top = r.signedRaw ? std::ldexp(1.0L, r.width - 1) - 1 : std::ldexp(1.0L, r.width) - 1;
        const long double bottom = r.signedRaw ? -std::ldexp(1.0L, r.width - 1) : 0;
        const long double min = bottom * r.weight + r.offset, max = top * r.weight + r.offset;
        const Outcome o = r.isFloat ? setRoundingOn<float>(r.width, float(min), float(max), float(r.weight),
                                                           float(r.offset), "", r.text)
                                    : setRoundingOn<double>(r.width, double(min), double(max), r.weight, r.offset,
                                                            "", r.text);
        EXPECT_TRUE(o.accepted);
        EXPECT_EQ(o.shown, r.text);
        EXPECT_EQ(o.bytes, r.bytes);
        EXPECT_EQ(o.received, r.text);
    }
}

// A frame received on a 16-bit double of weight 0.01 and offset -100:
// raw 10050 is 0.5.
TEST(StepRoundingModel, AReceivedFrameReadsTheExactValue)
{
    ICDNumericMessageField<double> field(0, 16, "v", -427.68, 227.67, 0.01, -100, false);
    Bytes frame(std::vector<std::uint8_t>{0x42, 0x27});
    ASSERT_TRUE(field.unpack(frame.raw()));
    EXPECT_EQ(field.get(), "0.5");
}

}  // namespace
