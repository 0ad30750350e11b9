/*
 * Pins down how attribute texts turn into numbers and ranges, in the order the steps build on each
 * other. First come the rewriting of hexadecimal and octal texts as decimal ones and the
 * conversion of a text to a number of a given type. Next come weight, offset, minimum and maximum
 * with defaults derived from the bit width, and last the check of a range against the limits of
 * its width. Throughout, a failed conversion leaves the caller's value as it was, and a call that
 * succeeds leaves the error text alone.
 */
#include "icdnumericattribute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ icd_to_base10

TEST(ToBase10, ConvertsHexAndOctalTextsAndLeavesOthers) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Hexadecimal needs the 0x prefix and octal a leading 0: 0x1F is 16+15 = 31 and 017 is 8+7 =
    // 15. One wrong character keeps the whole text as it was, as the 9 does in 0779 or the point
    // in 0123.5. Blanks around a converted number disappear, while a blank inside it prevents the
    // conversion. Sixteen hexadecimal digits of f still fit 64 bits; one digit more does not.
    const std::vector<Case> cases = {
        {"0x1F", "31"},
        {"0xff", "255"},
        {"0X10", "16"},
        {"017", "15"},
        {"010", "8"},
        {"07", "7"},
        {"-010", "-8"},  // the sign stays with the number
        {"-0x10", "-16"},
        {" 0x10", "16"},
        {"0x10 ", "16"},
        {"0xffffffffffffffff", "18446744073709551615"},
        {"01777777777777777777777", "18446744073709551615"},
        // No number in these notations: unchanged, for the conversions to refuse.
        {"0779", "0779"},
        {"080", "080"},
        {"0x", "0x"},
        {"0x1.8", "0x1.8"},
        {"0x 1F", "0x 1F"},
        {"0xG", "0xG"},
        {"0x1G", "0x1G"},
        {"0x10000000000000000", "0x10000000000000000"},  // beyond 64 bits
        {"abc", "abc"},
        // Decimal texts, with or without a fraction, are left as they are.
        {"0", "0"},
        {"", ""},
        {"0.5", "0.5"},
        {"0,5", "0,5"},
        {"0123.5", "0123.5"},
        {"12", "12"},
        {"123", "123"},
    };
    // The quotes in the message make blanks and empty texts visible.
    for (const auto& c : cases) EXPECT_EQ(icd_to_base10(c.text), c.expected) << '"' << c.text << '"';
}

// -------------------------------------------------------------- strtonumber

template <class T>
struct ParseCase {
    std::string text;
    // When false, the expected value beside it is ignored and the value must still be the one
    // stored before the call.
    bool ok;
    T expected;  // value written on success
};

// Runs a table through strtonumber<T> with default 7 and base 10; a failed
// conversion must leave the value as it was.
template <class T>
void expectParses(const std::vector<ParseCase<T>>& cases, int base = 10) {
    // Differs from the default 7, so a failed conversion that wrote the default would be noticed.
    const T untouched = T(42);
    for (const auto& c : cases) {
        T value = untouched;
        EXPECT_EQ(strtonumber<T>(c.text, &value, T(7), base), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.expected : untouched) << '"' << c.text << '"';
    }
}

TEST(StrToNumber, Int) {
    // An empty text means the default, here 7, whereas a lone blank is an error. Leading blanks
    // and a plus sign are accepted, but the conversion must reach the end of the text, so one
    // trailing blank fails it. The last row holds four characters, '1', '2', NUL and '3'; its
    // literal is split because "\03" would be read as a single octal escape.
    expectParses<int>({
        {"", true, 7},
        {"12", true, 12},
        {" 12", true, 12},
        {"+12", true, 12},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967295", false, 0},  // a range error for a 32-bit strtol
        {"12 ", false, 0},         // trailing blank
        {"0x10", false, 0},        // base 10: stops at the x
        {"1.5", false, 0},
        {"abc", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {std::string("12\0" "3", 4), false, 0},  // an embedded NUL is not the end of the text
    });
}

TEST(StrToNumber, LongIsThirtyTwoBits) {
    // The 32-bit range holds even where long has 64 bits: 3000000000 would fit there and is still
    // refused. The minimum is written as -2147483647L - 1 because 2147483648 does not fit a 32-bit
    // long literal.
    expectParses<long>({
        {"2147483647", true, 2147483647L},
        {"-2147483648", true, -2147483647L - 1},
        {"3000000000", false, 0},
        {"4294967295", false, 0},
    });
    // The same rule for unsigned long: -1 becomes 2^32 - 1 = 4294967295, not 2^64 - 1.
    expectParses<unsigned long>({
        {"3000000000", true, 3000000000UL},
        {"4294967295", true, 4294967295UL},
        {"-1", true, 4294967295UL},
        {"4294967296", false, 0},
        {"5000000000", false, 0},
    });
}

TEST(StrToNumber, SixteenBitKindsKeepLowBitsOfAThirtyTwoBitConversion) {
    // The text is converted in 32 bits first and then cut to 16. 70000 - 65536 leaves 4464, 32768
    // has only bit 15 set and reads as -32768, and the low half of 2147483647 is all ones, hence
    // -1. Only a text outside 32 bits is an error.
    expectParses<short>({
        {"70000", true, 4464},
        {"-1", true, -1},
        {"32768", true, -32768},
        {"2147483647", true, -1},
        {"4294967295", false, 0},  // beyond 32 bits is still a range error
        {"", true, 7},
    });
    // Unsigned, the cut leaves 65536 as 0 and turns -1 into 65535. The last text accepted is 2^32
    // - 1.
    expectParses<unsigned short>({
        {"-1", true, 65535},
        {"65536", true, 0},
        {"4294967295", true, 65535},
        {"4294967296", false, 0},
    });
}

TEST(StrToNumber, UnsignedKindsWrapAMinusSign) {
    // The digits after the minus sign must fit 32 bits, and the result is then taken modulo 2^32:
    // -4294967295 becomes 1, while -4294967296 has too large a magnitude and is refused although
    // it would wrap to 0.
    expectParses<unsigned int>({
        {"-1", true, 4294967295U},
        {"4294967295", true, 4294967295U},
        {"-4294967295", true, 1U},
        {"4294967296", false, 0},
        {"-4294967296", false, 0},
        {" -2", true, 4294967294U},
    });
    expectParses<unsigned long long>({
        {"-1", true, std::numeric_limits<unsigned long long>::max()},
        {"18446744073709551615", true, std::numeric_limits<unsigned long long>::max()},
        {"18446744073709551616", false, 0},
    });
}

TEST(StrToNumber, LongLongIsSixtyFourBits) {
    // 4294967295, refused for long, is accepted here; both ends of the 64-bit range convert and
    // one past the top does not.
    expectParses<long long>({
        {"4294967295", true, 4294967295LL},
        {"9223372036854775807", true, std::numeric_limits<long long>::max()},
        {"-9223372036854775808", true, std::numeric_limits<long long>::min()},
        {"9223372036854775808", false, 0},
    });
}

TEST(StrToNumber, BaseGoesToIntegerConversions) {
    // Base 16 takes digits of either case, with or without the 0x prefix.
    expectParses<int>({{"ff", true, 255}, {"0x10", true, 16}, {"FF", true, 255}}, 16);
    // With base 0 the prefix decides: a leading 0 means octal, so 010 is 8, and 0x means
    // hexadecimal.
    expectParses<int>({{"010", true, 8}, {"0x10", true, 16}}, 0);
    expectParses<int>({{"12", false, 0}}, 1);  // a base the C library refuses
}

TEST(StrToNumber, Floating) {
    // The base of 10 handed over by expectParses does not matter for floating kinds: 0x1p4 is
    // still read, as 1 * 2^4 = 16. As with integers the whole text must be used, so "1,5" fails at
    // the comma instead of giving 1. Infinity is a value when spelled out and an error when it
    // comes from overflow, as in 1e999.
    expectParses<double>({
        {"1e3", true, 1000.0},
        {"-1.5", true, -1.5},
        {" 2.25", true, 2.25},
        {"0x1p4", true, 16.0},
        {"inf", true, std::numeric_limits<double>::infinity()},
        {"-INF", true, -std::numeric_limits<double>::infinity()},
        {"1e999", false, 0},
        {"1,5", false, 0},  // the decimal point is '.' whatever the user's locale
        {"1.5 ", false, 0},
        {"", true, 7.0},
    });
    expectParses<float>({
        {"3.5", true, 3.5f},
        {"1e38", true, 1e38f},
        {"1e39", false, 0},  // fits a double, not a float
    });

    // Checked outside the table because not-a-number is unequal to itself, so the EXPECT_EQ in
    // expectParses would fail on a correct result.
    double value = 0;
    ASSERT_TRUE(strtonumber<double>("nan", &value, 0.0, 10));
    EXPECT_TRUE(std::isnan(value));
}

// -------------------------------------------------------- set_numeric_field

struct RangeTexts {
    // The braced lists in the tests rely on this order: {"0.5", "", "", "10"} is a weight of 0.5
    // and an offset of 10, with maximum and minimum left to their defaults.
    std::string weight, max, min, offset;
};

template <class T>
struct RangeValues {
    T weight, max, min, offset;
};

template <class T>
bool setField(const RangeTexts& texts, RangeValues<T>& v, unsigned long long width,
              std::string* error) {
    return set_numeric_field<T>(texts.weight, &v.weight, texts.max, &v.max, texts.min, &v.min,
                                texts.offset, &v.offset, width, error);
}

template <class T>
void expectDefaults(unsigned long long width, RangeTexts texts, T weight, T offset, T min, T max) {
    // The expected numbers are passed as weight, offset, min, max, which is not the order of
    // RangeTexts. Mixing up the two swaps limits without any complaint from the compiler.
    RangeValues<T> v{0, 0, 0, 0};
    // Still holding this text afterwards shows that a successful call does not write to the error.
    std::string error = "unchanged";
    ASSERT_TRUE(setField(texts, v, width, &error)) << error;
    EXPECT_EQ(error, "unchanged");
    EXPECT_EQ(v.weight, weight);
    EXPECT_EQ(v.offset, offset);
    EXPECT_EQ(v.min, min);
    EXPECT_EQ(v.max, max);
}

TEST(SetNumericField, DefaultLimitsFollowWidthWeightAndOffset) {
    // A default limit is the raw limit of the width times the weight plus the offset. Signed kinds
    // run from -2^(w-1) to 2^(w-1) - 1, unsigned ones from 0 to 2^w - 1.
    expectDefaults<int>(16, {}, 1, 0, -32768, 32767);
    expectDefaults<unsigned short>(8, {}, 1, 0, 0, 255);
    // Floating kinds count as signed: width 4 gives -8 to 7, so -8*0.5 + 10 = 6 and 7*0.5 + 10 =
    // 13.5.
    expectDefaults<double>(4, {"0.5", "", "", "10"}, 0.5, 10.0, 6.0, 13.5);
    expectDefaults<float>(4, {"0.5", "", "", "10"}, 0.5f, 10.0f, 6.0f, 13.5f);
    expectDefaults<int>(0, {}, 1, 0, 0, 0);
    // Width 0 gives 0 for both limits whatever the offset; they do not move to 10.
    expectDefaults<int>(0, {"2", "", "", "10"}, 2, 10, 0, 0);
    expectDefaults<long>(32, {}, 1, 0, -2147483647L - 1, 2147483647L);
    expectDefaults<unsigned long>(32, {}, 1, 0, 0, 4294967295UL);
    // -128*2 - 3 = -259 and 127*2 - 3 = 251.
    expectDefaults<int>(8, {"2", "", "", "-3"}, 2, -3, -259, 251);
    // Unsigned: 0*3 + 5 = 5 and 255*3 + 5 = 770.
    expectDefaults<unsigned int>(8, {"3", "", "", "5"}, 3, 5, 5, 770);
    // Extended precision keeps the 64-bit limits exact.
    expectDefaults<long long>(64, {}, 1, 0, std::numeric_limits<long long>::min(),
                              std::numeric_limits<long long>::max());
    expectDefaults<unsigned long long>(64, {}, 1, 0, 0,
                                       std::numeric_limits<unsigned long long>::max());
    expectDefaults<double>(16, {}, 1.0, 0.0, -32768.0, 32767.0);
}

// Widths far past any real field: the limits stay what 2^width gives, exact
// up to the double range and infinite where 2^width overflows.
TEST(SetNumericField, DefaultLimitsOfExtremeWidths) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        unsigned long long width;
        double min, max;
    };
    // Width 1 gives -2^0 = -1 and 2^0 - 1 = 0. At 53 the maximum 2^52 - 1 is still exact in a
    // double; from 64 on, the subtracted 1 is lost in rounding. Width 1024 needs 2^1023, which a
    // double can just hold.
    const std::vector<Case> cases = {
        {1, -1.0, 0.0},
        {53, -0x1p52, 0x1p52 - 1},
        {64, -0x1p63, 0x1p63},  // 2^63 - 1 rounds to 2^63 as a double
        {65, -0x1p64, 0x1p64},
        {1024, -0x1p1023, 0x1p1023},
        {16385, -inf, inf},  // 2^16384 overflows even extended precision
        {100001, -inf, inf},
        {100002, -inf, inf},
        {4294967295ull, -inf, inf},
    };
    for (const Case& c : cases) {
        RangeValues<double> v{0, 0, 0, 0};
        std::string error;
        ASSERT_TRUE(setField<double>({}, v, c.width, &error)) << c.width;
        EXPECT_EQ(v.min, c.min) << c.width;
        EXPECT_EQ(v.max, c.max) << c.width;
    }
}

TEST(SetNumericField, GivenTextsWinOverDefaults) {
    // Without the given limits these would be -32768*2 + 1 = -65535 and 32767*2 + 1 = 65535.
    expectDefaults<int>(16, {"2", "100", "-100", "1"}, 2, 1, -100, 100);
    // Each limit is decided separately: only the maximum is given, so the minimum keeps its
    // default.
    expectDefaults<short>(16, {"", "16", "", ""}, 1, 0, -32768, 16);
}

TEST(SetNumericField, IntegerKindsRefuseFractionalWeight) {
    RangeValues<int> v{0, 0, 0, 0};
    std::string error;
    EXPECT_FALSE(setField<int>({"0.5", "", "", ""}, v, 16, &error));
    // The fraction is not cut off to 0; the weight fails, and the message quotes its text and ends
    // with a blank.
    EXPECT_EQ(error, "Error converting attributes: Weight '0.5' ");
    EXPECT_EQ(v.weight, 0);  // kept what the caller stored
}

TEST(SetNumericField, ErrorNamesEveryFailingAttributeInOrder) {
    // Four different starting values, so that a field left alone can be told from one that was
    // written.
    RangeValues<short> v{-5, -6, -7, -8};
    std::string error;
    EXPECT_FALSE(setField<short>({"x", "9e9", "", ""}, v, 16, &error));
    EXPECT_EQ(error, "Error converting attributes: Weight 'x' Max '9e9' ");
    EXPECT_EQ(v.weight, -5);
    EXPECT_EQ(v.max, -6);
    EXPECT_EQ(v.offset, 0);  // the attributes that converted are written

    RangeValues<double> d{0, 0, 0, 0};
    EXPECT_FALSE(setField<double>({"w", "M", "m", "o"}, d, 8, &error));
    // The message lists weight, offset, minimum, maximum, which is neither the order of the
    // parameters nor that of RangeTexts.
    EXPECT_EQ(error, "Error converting attributes: Weight 'w' OffsetValue 'o' Min 'm' Max 'M' ");
}

TEST(SetNumericField, FailedWeightLeavesDefaultsScaledByTheStoredWeight) {
    // The reader stores 0 in every value before the call: a weight that does
    // not convert makes the default limits collapse onto the offset.
    RangeValues<int> v{0, 0, 0, 0};
    std::string error;
    // With the stored weight 0 both limits become 5: -128*0 + 5 and 127*0 + 5.
    EXPECT_FALSE(setField<int>({"bad", "", "", "5"}, v, 8, &error));
    EXPECT_EQ(v.offset, 5);
    EXPECT_EQ(v.min, 5);
    EXPECT_EQ(v.max, 5);
}

// -------------------------------------------------------- bound_consistency

TEST(BoundConsistency, PassesForAnyRangeWithNonNegativeWeight) {
    std::string error = "unchanged";
    // The arguments are minimum, maximum, width, weight, offset, signedness and error text. This
    // range exceeds the signed limits of 16 bits, -32768 to 32767, and still passes, as does the
    // reversed range 100 to -100 further down.
    EXPECT_TRUE(bound_consistency<int>(0, 65535, 16, 1, 0, true, &error));
    EXPECT_TRUE(bound_consistency<short>(-32768, 32767, 16, 1, 0, true, &error));
    EXPECT_TRUE(bound_consistency<long>(-2147483647L - 1, 2147483647L, 32, 1, 0, true, &error));
    EXPECT_TRUE(bound_consistency<long long>(100, -100, 8, 0, 0, true, &error));
    EXPECT_TRUE(bound_consistency<double>(-1e9, 1e9, 8, 0.5, 0, false, &error));
    EXPECT_EQ(error, "unchanged");
}

TEST(BoundConsistency, NegativeWeightWithinOneStepOfALimitFails) {
    // weight -1, width 8, signed: lo 128, hi -127; min 127 gives dLow -1.
    const std::string expected =
        "Bounding error.\nLimits [128,-127] differ from min and max [127,-127]\n"
        "Check for signed/unsigned";
    std::string error;
    EXPECT_FALSE(bound_consistency<int>(127, -127, 8, -1, 0, true, &error));
    EXPECT_EQ(error, expected);
    // Emptied so that the next call has to produce the whole message itself.
    error.clear();
    EXPECT_FALSE(bound_consistency<short>(127, -127, 8, -1, 0, true, &error));
    EXPECT_EQ(error, expected);
    error.clear();
    EXPECT_FALSE(bound_consistency<long long>(127, -127, 8, -1, 0, true, &error));
    EXPECT_EQ(error, expected);

    // Further below the limit than the weight passes again.
    EXPECT_TRUE(bound_consistency<int>(126, -127, 8, -1, 0, true, &error));
    // The high side: dHigh = -127 - (-126) = -1.
    EXPECT_FALSE(bound_consistency<int>(128, -126, 8, -1, 0, true, &error));
}

TEST(BoundConsistency, UnsignedFormula) {
    // weight -2, width 4, unsigned, offset 40: lo 40, hi 40 - 30 = 10.
    std::string error;
    // With weight -2 the low side gives 39 - 40 = -1 and fails; -2 fails as well, and only -3,
    // from a minimum of 37, passes.
    EXPECT_FALSE(bound_consistency<int>(39, 10, 4, -2, 40, false, &error));
    EXPECT_EQ(error,
              "Bounding error.\nLimits [40,10] differ from min and max [39,10]\n"
              "Check for signed/unsigned");
    EXPECT_FALSE(bound_consistency<int>(38, 10, 4, -2, 40, false, &error));  // dLow -2: not above the weight
    EXPECT_TRUE(bound_consistency<int>(37, 10, 4, -2, 40, false, &error));
}

TEST(BoundConsistency, FloatingPrintsSixSignificantDigits) {
    std::string error;
    // The low limit is 2^31 = 2147483648, so the difference is -0.5 and fails, although the
    // message prints limit and minimum alike because six digits cannot show it.
    EXPECT_FALSE(bound_consistency<double>(2147483647.5, -2147483647.0, 32, -1, 0, true, &error));
    EXPECT_EQ(error,
              "Bounding error.\nLimits [2.14748e+09,-2.14748e+09] differ from min and max "
              "[2.14748e+09,-2.14748e+09]\nCheck for signed/unsigned");

    EXPECT_FALSE(bound_consistency<float>(127.5f, -127.0f, 8, -1, 0, true, &error));
    EXPECT_EQ(error,
              "Bounding error.\nLimits [128,-127] differ from min and max [127.5,-127]\n"
              "Check for signed/unsigned");
}

TEST(BoundConsistency, NaNFailsTheCheck) {
    // Not-a-number is tried as minimum, maximum, weight and offset in turn. The weight of the
    // first two calls is positive, which passes for ordinary ranges.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::string error;
    EXPECT_FALSE(bound_consistency<double>(nan, 10, 8, 1, 0, true, &error));
    // rfind with position 0 asks whether the text starts this way; the numbers after it are left
    // open, as the spelling of not-a-number varies between C libraries.
    EXPECT_EQ(error.rfind("Bounding error.\n", 0), 0u);
    EXPECT_FALSE(bound_consistency<double>(0, nan, 8, 1, 0, true, &error));
    EXPECT_FALSE(bound_consistency<double>(0, 10, 8, nan, 0, true, &error));
    EXPECT_FALSE(bound_consistency<float>(0, 10, 8, 1, std::nanf(""), false, &error));
}

TEST(BoundConsistency, UnsignedLongLongAlwaysPasses) {
    std::string error = "unchanged";
    const unsigned long long top = std::numeric_limits<unsigned long long>::max();
    // Even a reversed range, 5 to 3, passes for this type.
    EXPECT_TRUE(bound_consistency<unsigned long long>(5, 3, 8, 0, 0, false, &error));
    EXPECT_TRUE(bound_consistency<unsigned long long>(top, 0, 64, 1, 0, false, &error));
    EXPECT_TRUE(bound_consistency<unsigned long long>(0, top, 64, 1, 0, true, &error));
    EXPECT_EQ(error, "unchanged");
}

}  // namespace
