/*
 * Tests a message table that finds its entries by name, by position and by numeric identifier. The
 * identifier lookup must follow each insertion and removal, whichever overload made the change, so
 * the tests alter the order and then search by identifier. A small stub replaces real messages,
 * since the table is a template.
 */
#include "ICDMessageContainer.h"

#include <gtest/gtest.h>

namespace {
// Just what the table needs of a message.
struct StubMessage {
    unsigned int id;
    std::string name;
    unsigned int getId() const { return id; }
    std::string getName() const { return name; }
};
using Table = ICDBasicMessageContainer<StubMessage>;
}  // namespace

TEST(ICDMessageContainer, RemovalByNameKeepsTheIdentifierIndexInStep) {
    StubMessage m1{10, "one"}, m2{20, "two"}, m3{30, "three"};
    Table table;
    table.addItem(&m1, false);
    table.addItem(&m2, false);
    table.addItem(&m3, false);

    EXPECT_TRUE(table.removeItem(std::string("two")));
    // Removing the middle message moves this one from position 2 to 1, so a stale identifier entry
    // would miss it.
    EXPECT_EQ(table.findItemById(30), &m3);
    EXPECT_EQ(table.findItemById(10), &m1);
    EXPECT_EQ(table.findItemById(20), nullptr);
    EXPECT_EQ(table.findItem("three"), &m3);
}

TEST(ICDMessageContainer, RemovalByPointerAndIndexAlsoKeepIdentifiers) {
    StubMessage m1{1, "a"}, m2{2, "b"}, m3{3, "c"};
    Table table;
    table.addItem(&m1, false);
    table.addItem(&m2, false);
    table.addItem(&m3, false);
    EXPECT_TRUE(table.removeItem(&m1));
    EXPECT_TRUE(table.removeItem(0u));  // m2
    EXPECT_EQ(table.size(), 1u);
    // Two removals from the front take this message from position 2 to 1 and then to 0.
    EXPECT_EQ(table.findItemById(3), &m3);
    EXPECT_EQ(table.findItemById(1), nullptr);
    EXPECT_EQ(table.findItemById(2), nullptr);
}

TEST(ICDMessageContainer, AddingAtFrontShiftsIdentifierPositions) {
    StubMessage m1{1, "a"}, m2{2, "b"};
    Table table;
    table.addItem(&m1, false);
    // Inserting at the front moves the first message from position 0 to 1, and its identifier must
    // follow.
    table.addItem(&m2, true);
    EXPECT_EQ(table.findItemById(1), &m1);
    EXPECT_EQ(table.findItemById(2), &m2);
    EXPECT_EQ(table.getItem(0u), &m2);
}

TEST(ICDMessageContainer, FirstMessageKeepsAnIdentifierAndIdentifiersAreSigned) {
    StubMessage m1{7, "a"}, m2{7, "b"}, big{0xFFFFFFFFu, "c"}, unnamed{9, ""};
    Table table;
    table.addItem(&m1, false);
    // A repeated identifier does not block the addition, but the lookup for 7 keeps giving the
    // earlier message.
    EXPECT_TRUE(table.addItem(&m2, false));
    EXPECT_EQ(table.findItemById(7), &m1);
    table.addItem(&big, false);
    // The lookup takes a signed number, so the unsigned identifier 0xFFFFFFFF is found as -1.
    EXPECT_EQ(table.findItemById(-1), &big);
    EXPECT_FALSE(table.addItem(&unnamed, false));  // refused by name: no identifier either
    EXPECT_EQ(table.findItemById(9), nullptr);
}
