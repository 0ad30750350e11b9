// What a replay line is: a record taken whole, or no record at all.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DummyRecordLine.h"

namespace {

// The record as "kind id: bytes", so a table row reads like the line.
std::string shown(const DummyRecordLine& r) {
    switch (r.kind) {
    case DummyRecordLine::NotARecord:
        return "no record";
    case DummyRecordLine::NoBytes:
        return "no bytes";
    case DummyRecordLine::Message:
        break;
    }
    std::string text = std::to_string(r.id) + ":";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char b : r.bytes) {
        text += ' ';
        text += hex[b >> 4];
        text += hex[b & 0xF];
    }
    return text;
}

// Parses a copy of `line` in a buffer of exactly its size, so that a read
// past either end is caught by the address sanitizer.
DummyRecordLine parseExact(const std::string& line) {
    std::unique_ptr<char[]> buffer(new char[line.size() ? line.size() : 1]);
    std::memcpy(buffer.get(), line.data(), line.size());
    return DummyRecordLine::parse(buffer.get(), line.size());
}

TEST(DummyRecordLineTest, TakesOnlyWholeRecords) {
    const struct {
        std::string line;
        const char* expected;
    } rows[] = {
        {"0 2 2B:FC\n", "2: 2B FC"},
        {"  17\t5 0a:ff:3 \r\n", "5: 0A FF 03"},
        {"1 5 :01::02:", "5: 01 02"},
        {"1 4294967295 01", "4294967295: 01"},
        {"99999999999999999999999 7 01", "7: 01"},  // the time tag is not used
        {"1 5 :::\n", "no bytes"},
        {"1 5 :", "no bytes"},
        // An identifier beyond 32 bits, or with a sign.
        {"0 4294967296 2B:FC", "no record"},
        {"0 4294967298 2B:FC", "no record"},
        {"0 -4294967294 2B:FC", "no record"},
        {"0 +2 2B:FC", "no record"},
        {"-1 2 2B:FC", "no record"},
        // Bytes that are not one or two hexadecimal digits.
        {"0 2 0x2B:0xFC", "no record"},
        {"0 2 zz:FC", "no record"},
        {"0 2 12B:FC", "no record"},
        {"0 2 1G", "no record"},
        {"0 2 2B:-1", "no record"},
        // Anything after the bytes.
        {"0 2 2B:FC junk", "no record"},
        {"0 2 2B:FC 00", "no record"},
        // Fields missing or glued together.
        {"", "no record"},
        {"\n", "no record"},
        {"1 5", "no record"},
        {"1 5 \n", "no record"},
        {"15 01", "no record"},
        {"1x 5 01", "no record"},
        {"1 5x 01", "no record"},
        {"# 1 5 01", "no record"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(shown(parseExact(row.line)), row.expected) << '"' << row.line << '"';
    }
}

// A NUL at any place of a record makes the line no record, and nothing
// outside the line is read, whatever its length.
TEST(DummyRecordLineTest, ANulAnywhereIsNoRecord) {
    const std::string records[] = {
        "0 2 2B:FC\n",
        "123456789 4000000000 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n",
        "1 5 01",
    };
    for (const std::string& record : records) {
        ASSERT_EQ(parseExact(record).kind, DummyRecordLine::Message) << record;
        for (std::size_t at = 0; at <= record.size(); ++at) {
            for (std::size_t nuls : {1, 2}) {
                std::string line = record;
                line.insert(at, nuls, '\0');
                SCOPED_TRACE(std::to_string(nuls) + " NUL at " + std::to_string(at) + " of \"" + record + "\"");
                EXPECT_EQ(shown(parseExact(line)), "no record");
            }
        }
    }
}

// Every prefix of a long record is read without a byte outside it: the
// whole one is a record, each cut one holds the bytes before the cut (the
// last one from its first digit alone) or is no record.
TEST(DummyRecordLineTest, EveryPrefixOfALongLineStaysInside) {
    std::string record = "4294967295 4294967295 ";
    for (int i = 0; i < 300; ++i) record += (i ? ":" : "") + std::string("A5");
    const DummyRecordLine whole = parseExact(record);
    ASSERT_EQ(whole.kind, DummyRecordLine::Message);
    EXPECT_EQ(whole.bytes, std::vector<unsigned char>(300, 0xA5));
    for (std::size_t size = 0; size < record.size(); ++size) {
        const DummyRecordLine cut = parseExact(record.substr(0, size));
        const std::size_t tokens = size < 23 ? 0 : (size - 23) / 3 + 1;
        if (size < 23) {
            EXPECT_EQ(cut.kind, DummyRecordLine::NotARecord) << size;
            continue;
        }
        ASSERT_EQ(cut.bytes.size(), tokens) << size;
        EXPECT_EQ(cut.bytes.back(), (size - 23) % 3 == 0 ? 0x0A : 0xA5) << size;
    }
}

}  // namespace
