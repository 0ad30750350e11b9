/*
 * Exercises a dictionary that maps text keys to long, double, bool or string values. The first set
 * of a key fixes its type, and set and get report a mismatch by returning false, with the stored
 * value and the caller's variable left as they were. Each test builds its own dictionary, so no
 * state passes between them.
 */
#include "ICDDictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(ICDDictionary, TypeOfAKeyIsFixedByItsFirstValue) {
    ICDDictionary d;
    EXPECT_TRUE(d.set("n", 5L));
    // Even 2.0, which a long could hold exactly, is refused: types are compared, not values, and
    // nothing is converted.
    EXPECT_FALSE(d.set("n", 2.0));
    EXPECT_FALSE(d.set("n", true));
    EXPECT_FALSE(d.set("n", "text"));
    long n = 0;
    EXPECT_TRUE(d.get("n", &n));
    EXPECT_EQ(n, 5);
    EXPECT_TRUE(d.isLong("n"));
    EXPECT_FALSE(d.isDouble("n"));
    EXPECT_TRUE(d.set("n", 7L));
    EXPECT_TRUE(d.get("n", &n));
    EXPECT_EQ(n, 7);
}

// Both causes of failure, a missing key and a key of another type, must leave the output alone, so
// a caller can preset a default and ignore the result.
TEST(ICDDictionary, FailedGetLeavesTheTargetUntouched) {
    ICDDictionary d;
    d.set("i", 3L);
    double x = 1.5;
    EXPECT_FALSE(d.get("missing", &x));
    EXPECT_FALSE(d.get("i", &x));
    EXPECT_EQ(x, 1.5);
    std::string s = "keep";
    bool b = true;
    EXPECT_FALSE(d.get("i", &s));
    EXPECT_FALSE(d.get("i", &b));
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(b);
}

TEST(ICDDictionary, EachTypeRoundTripsAndAnswersItsTest) {
    ICDDictionary d;
    EXPECT_TRUE(d.set("b", true));
    EXPECT_TRUE(d.set("d", -0.25));
    EXPECT_TRUE(d.set("s", std::string("hello")));
    // A literal converts to bool more readily than to std::string, so without a set that takes
    // const char* this would store true. The isString check on "c" guards against that.
    EXPECT_TRUE(d.set("c", "world"));
    bool b = false;
    double x = 0;
    std::string s, c;
    EXPECT_TRUE(d.get("b", &b));
    EXPECT_TRUE(d.get("d", &x));
    EXPECT_TRUE(d.get("s", &s));
    EXPECT_TRUE(d.get("c", &c));
    EXPECT_TRUE(b);
    EXPECT_EQ(x, -0.25);
    EXPECT_EQ(s, "hello");
    EXPECT_EQ(c, "world");
    EXPECT_TRUE(d.isBoolean("b"));
    EXPECT_TRUE(d.isDouble("d"));
    EXPECT_TRUE(d.isString("s"));
    EXPECT_TRUE(d.isString("c"));
    EXPECT_FALSE(d.isBoolean("missing"));
    EXPECT_TRUE(d.contains("b"));
    EXPECT_FALSE(d.contains("missing"));
}

TEST(ICDDictionary, KeysAreInByteOrderAndTheEmptyKeyIsValid) {
    ICDDictionary d;
    d.set("b", 1L);
    d.set("A", 2L);
    d.set("a", 3L);
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"A", "a", "b"}));
    // Bytes compare unsigned: a byte of 128 or more sorts after every ASCII one.
    d.set("\xc3\xa9", 4L);
    d.set("z", 5L);
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"A", "a", "b", "z", "\xc3\xa9"}));
    // The empty key is an ordinary key and sorts first, since it is a prefix of every other.
    EXPECT_TRUE(d.set("", true));
    EXPECT_TRUE(d.contains(""));
    EXPECT_EQ(d.keys().front(), "");
}

TEST(ICDDictionary, NullTextIsRefusedAndEmptyTextIsStored) {
    ICDDictionary d;
    // The cast selects the const char* form of set. The refusal leaves no entry behind, so the key
    // has no type yet and the next set may still choose one.
    EXPECT_FALSE(d.set("t", static_cast<const char*>(nullptr)));
    EXPECT_FALSE(d.contains("t"));
    EXPECT_TRUE(d.set("t", ""));
    EXPECT_TRUE(d.isString("t"));
}

// Changes to a copy, whether a new value or a new key, must not reach the source. Both copy
// construction and assignment are tried, since a class can get one right and share storage in the
// other.
TEST(ICDDictionary, CopyHoldsEntriesOfItsOwn) {
    ICDDictionary first;
    first.set("k", 1L);
    first.set("s", "old");
    ICDDictionary copy(first);
    EXPECT_TRUE(copy.set("k", 2L));
    EXPECT_TRUE(copy.set("s", "new"));
    EXPECT_TRUE(copy.set("extra", true));
    long k = 0;
    std::string s;
    first.get("k", &k);
    first.get("s", &s);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(s, "old");
    EXPECT_FALSE(first.contains("extra"));

    ICDDictionary assigned;
    assigned = first;
    assigned.set("k", 9L);
    first.get("k", &k);
    EXPECT_EQ(k, 1);
}

TEST(ICDDictionary, IntegersAreThirtyTwoBitsWide) {
    ICDDictionary d;
    // Kept as long, which has 64 bits on Linux, so that hi + 1 is 2147483648 and does not overflow
    // before set sees it.
    const long lo = std::numeric_limits<std::int32_t>::min();
    const long hi = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(d.set("lo", lo));
    EXPECT_TRUE(d.set("hi", hi));
    long v = 0;
    d.get("lo", &v);
    EXPECT_EQ(v, lo);
    d.get("hi", &v);
    EXPECT_EQ(v, hi);
    // A wider native long cannot be held: refused, never cut to 32 bits.
    EXPECT_FALSE(d.set("hi", hi + 1));
    // A refused value must not create its key either.
    EXPECT_FALSE(d.set("new", lo - 1));
    EXPECT_FALSE(d.contains("new"));
    d.get("hi", &v);
    EXPECT_EQ(v, hi);
}
