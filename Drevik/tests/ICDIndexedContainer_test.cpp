/*
 * Tests a list of item pointers that is also searchable by a key computed from each item. Adding
 * and removing move positions, so the tests look at the list order and the key index together
 * after each change. A key function passed at construction supplies the keys, and an item with an
 * empty key is refused. The items are locals or fixture members, so the table must not delete
 * them.
 */
#include "ICDIndexedContainer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
struct Named {
    std::string name;
};

// Null maps to the empty key here, so this function alone would already get null refused; a later
// test uses one without that check.
std::string keyOf(Named* item) { return item ? item->name : std::string(); }
}  // namespace

// Each test gets a fresh fixture. The items are declared before the table and so outlive it.
class ICDIndexedContainerTest : public ::testing::Test {
protected:
    Named a{"a"}, b{"b"}, c{"c"};
    ICDIndexedContainer<Named> table{keyOf};
};

TEST_F(ICDIndexedContainerTest, RemovingByNameKeepsLaterItemsFindable) {
    table.addItem(&a, false);
    table.addItem(&b, false);
    table.addItem(&c, false);
    EXPECT_EQ(table.findItem("a"), &a);
    EXPECT_EQ(table.findItem("b"), &b);
    EXPECT_EQ(table.findItem("c"), &c);

    EXPECT_TRUE(table.removeItem(std::string("b")));
    EXPECT_EQ(table.findItem("c"), &c);
    // Removing b moves c from position 2 to 1; an index left unshifted would still say 2.
    EXPECT_EQ(table.indexOf(&c), 1);
    EXPECT_EQ(table.findItem("b"), nullptr);
    EXPECT_EQ(table.indexOf(&b), -1);
    EXPECT_FALSE(table.removeItem(std::string("b")));
    EXPECT_EQ(table.size(), 2u);
}

// The flag true inserts at position 0, which pushes a from 0 to 1.
TEST_F(ICDIndexedContainerTest, AddingAtFrontShiftsTheIndex) {
    table.addItem(&a, false);
    table.addItem(&b, true);
    EXPECT_EQ(table.getItem(0u), &b);
    EXPECT_EQ(table.getItem(1u), &a);
    EXPECT_EQ(table.findItem("a"), &a);
    EXPECT_EQ(table.findItem("b"), &b);
    EXPECT_EQ(table.indexOf(&a), 1);
}

TEST_F(ICDIndexedContainerTest, RefusesEmptyKeysAndNull) {
    Named unnamed{""};
    EXPECT_FALSE(table.addItem(&unnamed, false));
    EXPECT_FALSE(table.addItem(nullptr, false));
    EXPECT_EQ(table.size(), 0u);
    // The cast selects the overload taking an item pointer, since removal also accepts a name or a
    // position.
    EXPECT_FALSE(table.removeItem(static_cast<Named*>(nullptr)));
}

TEST_F(ICDIndexedContainerTest, SecondItemUnderAKeyIsListedButNotIndexed) {
    Named a2{"a"};
    table.addItem(&a, false);
    EXPECT_TRUE(table.addItem(&a2, false));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.findItem("a"), &a);
    // The second item sits at position 1, but the lookup uses its key "a" and so reports the
    // position of the first.
    EXPECT_EQ(table.indexOf(&a2), 0);  // by key

    // Removing the key removes the indexed one; the other stays, unindexed.
    EXPECT_TRUE(table.removeItem(&a2));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.getItem(0u), &a2);
    EXPECT_EQ(table.findItem("a"), nullptr);
}

TEST_F(ICDIndexedContainerTest, RemovingByIndexGoesThroughTheKey) {
    table.addItem(&a, false);
    table.addItem(&b, false);
    table.addItem(&c, false);
    // With three items the last valid position is 2, so 3 is refused and nothing moves.
    EXPECT_FALSE(table.removeItem(3u));
    EXPECT_TRUE(table.removeItem(0u));
    EXPECT_EQ(table.findItem("b"), &b);
    EXPECT_EQ(table.indexOf(&b), 0);
    EXPECT_EQ(table.indexOf(&c), 1);
    EXPECT_EQ(table.findItem("a"), nullptr);
}

// A key function written for real items only: the container gives null the
// empty key itself and never hands it null.
TEST(ICDIndexedContainer, NullHasTheEmptyKeyWhateverTheKeyFunction) {
    ICDIndexedContainer<Named> table{[](Named* item) { return item->name; }};
    Named a{"a"};
    EXPECT_FALSE(table.addItem(nullptr, false));
    EXPECT_FALSE(table.addItem(nullptr, true));
    EXPECT_EQ(table.indexOf(nullptr), -1);
    EXPECT_FALSE(table.removeItem(static_cast<Named*>(nullptr)));
    ASSERT_TRUE(table.addItem(&a, false));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.indexOf(&a), 0);
}

// A default-constructed table holds an empty std::function, and calling that throws. Null throws
// as well instead of being quietly refused, and the size of 0 shows that nothing was stored before
// the exception.
TEST(ICDIndexedContainer, WithoutKeyFunctionAddingThrows) {
    ICDIndexedContainer<Named> table;
    Named a{"a"};
    EXPECT_THROW(table.addItem(&a, false), std::bad_function_call);
    EXPECT_THROW(table.addItem(nullptr, false), std::bad_function_call);
    EXPECT_EQ(table.size(), 0u);
}
