/*
 * Checks a list of pointers through its order, size and return values. Each test fills a fresh
 * list from items the fixture owns, so the container must never delete what it holds.
 */
#include "ICDGenericContainer.h"

#include <gtest/gtest.h>

namespace {
struct Item {
    int n;
};
}  // namespace

class ICDGenericContainerTest : public ::testing::Test {
protected:
    Item a{1}, b{2}, c{3};
    ICDGenericContainer<Item> list;
};

TEST_F(ICDGenericContainerTest, AddsAtBackOrFrontAndAcceptsNullAndRepeats) {
    EXPECT_TRUE(list.addItem(&a, false));
    EXPECT_TRUE(list.addItem(&b, true));
    // A null takes a slot like any other entry, so a null from getItem(2u) is a stored one, while
    // getItem(4u) gives null for being past the end.
    EXPECT_TRUE(list.addItem(nullptr, false));
    EXPECT_TRUE(list.addItem(&a, false));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.getItem(0u), &b);
    EXPECT_EQ(list.getItem(1u), &a);
    EXPECT_EQ(list.getItem(2u), nullptr);
    EXPECT_EQ(list.getItem(3u), &a);
    EXPECT_EQ(list.getItem(4u), nullptr);  // index equal to the size
    EXPECT_EQ(list.indexOf(&a), 1);         // first entry
    EXPECT_EQ(list.indexOf(&c), -1);
}

TEST_F(ICDGenericContainerTest, RemovalsByIndexAndPointer) {
    list.addItem(&a, false);
    list.addItem(&b, false);
    list.addItem(&a, false);
    list.addItem(&c, false);

    EXPECT_FALSE(list.removeItem(4u));  // index equal to the size
    EXPECT_FALSE(list.removeItem(99u));
    EXPECT_EQ(list.size(), 4u);

    // a, b, a, c becomes b, a, c, and removing index 0 then leaves a, c.
    EXPECT_TRUE(list.removeItem(&a));  // the first of the two
    EXPECT_EQ(list.getItem(0u), &b);
    EXPECT_EQ(list.getItem(1u), &a);

    EXPECT_TRUE(list.removeItem(0u));  // later entries move up
    EXPECT_EQ(list.getItem(0u), &a);
    EXPECT_EQ(list.getItem(1u), &c);
    EXPECT_FALSE(list.removeItem(&b));
    EXPECT_EQ(list.size(), 2u);
}

// Item carries no name, so lookup by string fails and leaves the list unchanged.
TEST_F(ICDGenericContainerTest, KnowsNoNames) {
    list.addItem(&a, false);
    EXPECT_EQ(list.findItem("a"), nullptr);
    EXPECT_FALSE(list.removeItem(std::string("a")));
    EXPECT_EQ(list.size(), 1u);
}
