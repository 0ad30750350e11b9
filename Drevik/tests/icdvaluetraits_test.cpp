/*
 * Checks the widths, limits and wrapping that icd_value_traits reports for built-in types, chiefly
 * that long counts as 32 bits even where the compiler makes it 64.
 */
#include "icdvaluetraits.h"

#include <gtest/gtest.h>

#include <cstdint>

// `long` keeps its own identity as a type but behaves as a 32-bit integer.
TEST(IcdValueTraits, LongIsThirtyTwoBitsButDistinct) {
    static_assert(!std::is_same<long, int>::value, "long and int stay distinct types");
    EXPECT_EQ(icd_value_traits<long>::bits, 32u);
    EXPECT_EQ(icd_value_traits<unsigned long>::bits, 32u);
    EXPECT_EQ(icd_value_traits<long>::max(), 2147483647L);
    EXPECT_EQ(icd_value_traits<long>::min(), -2147483647L - 1);
    EXPECT_EQ(icd_value_traits<unsigned long>::max(), 4294967295UL);
}

TEST(IcdValueTraits, WrapFollowsTheSystemWidth) {
    EXPECT_EQ(icd_value_traits<unsigned long>::wrap(static_cast<unsigned long>(-1LL)), 4294967295UL);
    // 3000000000 is above the maximum of 2147483647, so the value wraps by 2^32: 3000000000 -
    // 4294967296 = -1294967296.
    EXPECT_EQ(icd_value_traits<long>::wrap(3000000000L), -1294967296L);
    EXPECT_EQ(icd_value_traits<long long>::wrap(3000000000LL), 3000000000LL);
    EXPECT_EQ(icd_value_traits<short>::bits, 16u);
    EXPECT_TRUE(icd_value_traits<short>::is_signed);
    EXPECT_FALSE(icd_value_traits<double>::is_integer);
}
