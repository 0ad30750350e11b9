/*
 * Checks a transcoder that runs one text expression, with f_raw set to the input, for encode as
 * well as decode. Neither direction inverts the expression, so a caller needs a separate text for
 * the opposite conversion. The tests go from plain results to broken expressions, results the
 * target type cannot hold, and the signed decode, which narrows its input and prints its result.
 * The last two put the same class under a comma-decimal locale and under two threads sharing one
 * object.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>

#include "commalocale.h"
#include "icdtranscoder.h"

namespace {

// The limits -100 and 100 only supply f_min and f_max to the expression. They do not clamp or
// reject anything: later tests encode 2999 and get 2^63 back with these same limits.
ICDStringExprTranscoder<int> intTranscoder(const std::string& text, double lsb = 1, double offset = 0) {
    return ICDStringExprTranscoder<int>(text, lsb, offset, -100, 100, "String Expression");
}

TEST(ICDStringExprTranscoder, OneExpressionServesBothDirections) {
    auto t = intTranscoder("f_raw*2");
    EXPECT_EQ(t.getName(), "String Expression");
    unsigned long long raw = 0;
    ASSERT_TRUE(t.encode(5, &raw));
    EXPECT_EQ(raw, 10u);
    int value = 0;
    ASSERT_TRUE(t.decode(10ULL, &value));
    EXPECT_EQ(value, 20);

    // The signed form narrows the raw value to the field's type first.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(t.decode(static_cast<long long>((1ULL << 32) | 3), &value));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Result:\n\t6.000000\n");
    EXPECT_EQ(value, 6);
    EXPECT_EQ(t.getErrorPosition(), 0);
}

TEST(ICDStringExprTranscoder, UsesTheFieldsFigures) {
    // Decoding 4 gives 4*0.5+10 = 12, and encoding 4 gives 12 as well, not (4-10)/0.5.
    auto t = intTranscoder("f_raw*f_lsb+f_off", 0.5, 10);
    int value = 0;
    ASSERT_TRUE(t.decode(4ULL, &value));
    EXPECT_EQ(value, 12);
    unsigned long long raw = 0;
    ASSERT_TRUE(t.encode(4, &raw));
    EXPECT_EQ(raw, 12u);
    // The expression need not mention f_raw: -100 + 100*2 = 100 whatever the input.
    ASSERT_TRUE(intTranscoder("f_min+f_max*2").decode(0ULL, &value));
    EXPECT_EQ(value, 100);
}

TEST(ICDStringExprTranscoder, BrokenExpressionFailsEveryOperation) {
    auto t = intTranscoder("f_raw+");
    unsigned long long raw = 77;
    int value = 77;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.encode(1, &raw));
    EXPECT_FALSE(t.decode(1ULL, &value));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Positions count from 1, so 6 is the trailing plus sign, and 0 means no error. The signed
    // decode puts its caret under that same character, after five spaces.
    EXPECT_EQ(t.getErrorPosition(), 6);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.decode(1LL, &value));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t     ^\nError near here");
    EXPECT_EQ(raw, 77u);
    EXPECT_EQ(value, 77);
    EXPECT_FALSE(t.encode(1, nullptr));
    EXPECT_FALSE(t.decode(1ULL, nullptr));
    EXPECT_FALSE(t.decode(1LL, nullptr));
}

// Results that are not numbers or do not fit the target fail instead of
// being converted with undefined behaviour.
TEST(ICDStringExprTranscoder, UnrepresentableResultsFail) {
    unsigned long long raw = 5;
    EXPECT_FALSE(intTranscoder("0/0").encode(1, &raw));
    EXPECT_FALSE(intTranscoder("1/0").encode(1, &raw));
    EXPECT_FALSE(intTranscoder("2^64").encode(1, &raw));
    // This is -2^64, below the signed 64-bit range. Encode accepts results from that range up to
    // the unsigned maximum, so 2^63 passes and 2^64 does not.
    EXPECT_FALSE(intTranscoder("-2^63*2").encode(1, &raw));
    EXPECT_EQ(raw, 5u);
    ASSERT_TRUE(intTranscoder("2^63").encode(1, &raw));
    EXPECT_EQ(raw, 1ULL << 63);
    ASSERT_TRUE(intTranscoder("-2.7").encode(1, &raw));
    EXPECT_EQ(raw, static_cast<unsigned long long>(-2LL));

    int value = 5;
    EXPECT_FALSE(intTranscoder("f_raw*1e12").decode(3ULL, &value));
    EXPECT_FALSE(intTranscoder("0/0").decode(3ULL, &value));
    EXPECT_EQ(value, 5);
    // 3-4 is -1, which an unsigned target refuses. 4294967299-4 is exactly the 32-bit maximum,
    // which also shows that the unsigned decode keeps the full raw value: narrowed first, it would
    // have been 3.
    ICDStringExprTranscoder<unsigned int> u("f_raw-4", 1, 0, 0, 0, "String Expression");
    unsigned int uv = 9;
    EXPECT_FALSE(u.decode(3ULL, &uv));
    ASSERT_TRUE(u.decode(4294967299ULL, &uv));
    EXPECT_EQ(uv, 4294967295u);
    ICDStringExprTranscoder<long> l("f_raw", 1, 0, 0, 0, "String Expression");
    long lv = 0;
    EXPECT_FALSE(l.decode(2147483648ULL, &lv));  // long is 32 bits wide
    // Overflow is a failure for integer targets only; a float target takes infinity as a valid
    // result.
    ICDStringExprTranscoder<float> f("f_raw*1e300", 1, 0, 0, 0, "String Expression");
    float fv = 0;
    ASSERT_TRUE(f.decode(1ULL, &fv));
    EXPECT_EQ(fv, std::numeric_limits<float>::infinity());
}

TEST(ICDStringExprTranscoder, SignedDecodeNarrowsToEachType) {
    // The low 16 bits are 0x8000 and the low 32 bits are 0x18000, so each integer width below
    // reads a different number from the same input.
    const long long raw = static_cast<long long>(0xFFFFFFFF00018000ULL);
    short s = 0;
    EXPECT_TRUE(ICDStringExprTranscoder<short>("f_raw", 1, 0, 0, 0, "x").decode(raw, &s));
    EXPECT_EQ(s, -32768);
    unsigned short us = 0;
    EXPECT_TRUE(ICDStringExprTranscoder<unsigned short>("f_raw", 1, 0, 0, 0, "x").decode(raw, &us));
    EXPECT_EQ(us, 32768);
    long l = 0;
    EXPECT_TRUE(ICDStringExprTranscoder<long>("f_raw", 1, 0, 0, 0, "x").decode(raw, &l));
    EXPECT_EQ(l, 0x18000);
    long long ll = 0;
    EXPECT_TRUE(ICDStringExprTranscoder<long long>("f_raw/2^16", 1, 0, 0, 0, "x").decode(raw, &ll));
    EXPECT_EQ(ll, -65534);  // -65534.5 truncated toward zero
    unsigned long long ull = 0;
    // -1 becomes 2^64-1, which rounds to 2^64 as a double, so exactly 2^32 remains.
    EXPECT_TRUE(ICDStringExprTranscoder<unsigned long long>("f_raw-2^64+2^32", 1, 0, 0, 0, "x").decode(-1LL, &ull));
    EXPECT_EQ(ull, 4294967296ULL);
    double d = 0;
    EXPECT_TRUE(ICDStringExprTranscoder<double>("f_raw/4", 1, 0, 0, 0, "x").decode(-3LL, &d));
    EXPECT_EQ(d, -0.75);
    float f = 0;
    EXPECT_TRUE(ICDStringExprTranscoder<float>("f_raw", 1, 0, 0, 0, "x").decode(16777217LL, &f));
    EXPECT_EQ(f, 16777216.0f);  // rounded to single precision first
}

TEST(ICDStringExprTranscoder, ReadsAndPrintsNumbersTheSameUnderAnyLocale) {
    CommaLocale comma;
    // Without this check a machine lacking the locale would pass the test while proving nothing.
    ASSERT_TRUE(comma.active()) << "the comma-decimal test locale could not be loaded";
    ICDStringExprTranscoder<double> t("f_raw*1.5", 1, 0, 0, 0, "String Expression");
    double value = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(t.decode(3LL, &value));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Result:\n\t4.500000\n");
    EXPECT_EQ(value, 4.5);
}

// An encode on the dispatcher thread and a decode on a driver thread share
// one transcoder: each must see its own f_raw.
TEST(ICDStringExprTranscoder, ConcurrentOperationsKeepTheirOwnInput) {
    // For the same i the two threads expect results 21 apart, so an f_raw leaking from one to the
    // other shows up as a wrong value. Each thread has its own counter, read only after the joins,
    // so no atomics are needed.
    auto t = intTranscoder("f_raw*3+1");
    int encodeErrors = 0, decodeErrors = 0;
    std::thread encoder([&] {
        for (int i = 0; i < 3000; ++i) {
            unsigned long long raw = 0;
            if (!t.encode(i, &raw) || raw != static_cast<unsigned long long>(3 * i + 1)) ++encodeErrors;
        }
    });
    std::thread decoder([&] {
        for (int i = 0; i < 3000; ++i) {
            int value = 0;
            if (!t.decode(static_cast<unsigned long long>(i + 7), &value) || value != 3 * (i + 7) + 1) ++decodeErrors;
        }
    });
    encoder.join();
    decoder.join();
    EXPECT_EQ(encodeErrors, 0);
    EXPECT_EQ(decodeErrors, 0);
}

}  // namespace
