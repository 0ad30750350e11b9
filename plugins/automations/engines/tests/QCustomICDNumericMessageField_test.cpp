// A numeric field joined from other fields of its message: what a commit of
// it writes into its inputs, what a reception gives it back, in both byte
// orders, and a commit racing a reception.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "QCustomICDNumericMessageField.h"
#include "VirtualICDRawMessageField.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One message of `bits` bits with unsigned input fields, as (start, width).
struct Pair {
    explicit Pair(unsigned long long bits, std::vector<std::pair<unsigned, unsigned>> layout,
                  _icd_endianness order = ICD_ENDIANNESS__LITTLE)
        : message(std::make_unique<ICDMessage>(1, "M", bits, false, false))
    {
        message->setBitStream(order, ICD_STREAMFORMAT__BYTE);
        char name = 'A';
        for (auto [start, width] : layout) {
            inputs.emplace_back(std::make_unique<ICDNumericMessageField<unsigned long long>>(
                start, width, std::string(1, name++), 0ULL, ~0ULL, 1ULL, 0ULL, false));
            EXPECT_TRUE(message->addMessageField(inputs.back().get()));
        }
    }
    ~Pair()
    {
        if (joined)
            message->removeMessageField(joined.get());
    }
    std::vector<ICDGenericMessageField*> fields() const
    {
        std::vector<ICDGenericMessageField*> list;
        for (const auto& input : inputs)
            list.push_back(input.get());
        return list;
    }
    template <class T>
    QCustomICDNumericMessageField<T>* join(T min, T max, T weight, T offset)
    {
        auto* field = new QCustomICDNumericMessageField<T>(fields(), "x", min, max, weight, offset, false);
        joined.reset(field);
        EXPECT_TRUE(message->addMessageField(field));
        return field;
    }
    // Sets the joined field from text and commits it alone.
    Bytes commit(const std::string& value)
    {
        EXPECT_TRUE(joined->set(value)) << value;
        EXPECT_TRUE(message->commitSingleField(joined.get()));
        return message->getCommittedBytes();
    }
    bool receive(Bytes bytes)
    {
        ICDRawData raw;
        raw.data = bytes.data();
        raw.length = bytes.size();
        return message->unpack(raw, false);
    }
    std::string input(std::size_t i) const { return inputs[i]->get(); }

    std::unique_ptr<ICDMessage> message;
    std::vector<std::unique_ptr<ICDGenericMessageField>> inputs;
    std::unique_ptr<ICDGenericMessageField> joined;
};

TEST(JoinedField, CommitsIntoItsInputsAndReadsThemBack)
{
    struct Case {
        const char* what;
        std::function<ICDGenericMessageField*(Pair&)> join;
        Pair* pair;
        std::string value;          // committed; empty: nothing committed
        Bytes committed;            // the message's bytes after the commit
        std::vector<std::string> inputs;  // the inputs' values after the commit
        Bytes received;             // then received
        std::string decoded;        // the joined field's value after it
    };
    auto ushortOf = [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned short>(0, 255, 1, 0); };
    Pair nibbles(8, {{0, 4}, {4, 4}});
    Pair signedNibbles(8, {{0, 4}, {4, 4}});
    Pair whole(64, {{0, 64}});
    Pair narrow(8, {{0, 4}, {4, 4}});
    Pair big(24, {{0, 16}, {16, 8}}, ICD_ENDIANNESS__BIG);
    Pair little(24, {{0, 16}, {16, 8}});
    Pair none(8, {});
    const std::vector<Case> cases = {
        {"two nibbles, first one lowest", ushortOf, &nibbles, "90", {0x5A}, {"10", "5"}, {0xA5}, "165"},
        {"signed: 0xFF is -1 x weight + offset",
         [](Pair& p) -> ICDGenericMessageField* { return p.join<short>(-100, 100, 2, 3); }, &signedNibbles, "",
         {}, {}, {0xFF}, "1"},
        {"one 64-bit input takes the whole raw value",
         [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned long long>(0, ~0ULL, 1, 0); }, &whole,
         "81985529216486895", {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, {"81985529216486895"},
         {1, 0, 0, 0, 0, 0, 0, 0x80}, "9223372036854775809"},
        {"a value wider than the inputs writes the range minimum",
         [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned short>(7, 1000, 1, 0); }, &narrow, "300",
         {0x07}, {"7", "0"}, {0x00}, "0"},
        {"big endian: each share in the inputs' own byte order",
         [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned int>(0, 0xFFFFFF, 1, 0); }, &big,
         "1223629", {0xAB, 0xCD, 0x12}, {"43981", "18"}, {0x12, 0x34, 0x56}, "5640756"},
        {"little endian, the same layout",
         [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned int>(0, 0xFFFFFF, 1, 0); }, &little,
         "1223629", {0xCD, 0xAB, 0x12}, {"43981", "18"}, {0x12, 0x34, 0x56}, "5649426"},
        {"no inputs: nothing written, the value decoded from 0",
         [](Pair& p) -> ICDGenericMessageField* { return p.join<double>(-10, 10, 0.5, 2.5); }, &none, "7",
         {0x00}, {}, {0x3C}, "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ICDGenericMessageField* joined = c.join(*c.pair);
        EXPECT_EQ(joined->getLength(), 0u);
        EXPECT_EQ(c.pair->message->getMessageField(0), joined);  // a 0-bit field goes first
        if (!c.value.empty()) {
            EXPECT_EQ(c.pair->commit(c.value), c.committed);
            for (std::size_t i = 0; i < c.inputs.size(); ++i)
                EXPECT_EQ(c.pair->input(i), c.inputs[i]) << "input " << i;
        }
        EXPECT_TRUE(c.pair->receive(c.received));
        EXPECT_EQ(joined->get(), c.decoded);
    }
}

// Each of the nine value types over the same two nibbles: 90 is written as
// 10 and 5, and 0xA5 reads back as 165, or as -91 for a signed type.
TEST(JoinedField, EveryValueTypeJoinsTheSameBits)
{
    struct Case {
        const char* type;
        std::function<ICDGenericMessageField*(Pair&)> join;
        _ICD__data_type_ code;
        const char* decoded;
    };
    const std::vector<Case> cases = {
        {"double", [](Pair& p) -> ICDGenericMessageField* { return p.join<double>(0, 200, 1, 0); },
         ICD_DATATYPE__DOUBLE, "165"},
        {"short", [](Pair& p) -> ICDGenericMessageField* { return p.join<short>(-100, 200, 1, 0); },
         ICD_DATATYPE__SHORT, "-91"},
        {"ushort", [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned short>(0, 200, 1, 0); },
         ICD_DATATYPE__USHORT, "165"},
        {"int", [](Pair& p) -> ICDGenericMessageField* { return p.join<int>(-100, 200, 1, 0); },
         ICD_DATATYPE__INT, "-91"},
        {"uint", [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned int>(0, 200, 1, 0); },
         ICD_DATATYPE__UINT, "165"},
        {"long", [](Pair& p) -> ICDGenericMessageField* { return p.join<long>(-100, 200, 1, 0); },
         ICD_DATATYPE__LONG, "-91"},
        {"ulong", [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned long>(0, 200, 1, 0); },
         ICD_DATATYPE__ULONG, "165"},
        {"long64", [](Pair& p) -> ICDGenericMessageField* { return p.join<long long>(-100, 200, 1, 0); },
         ICD_DATATYPE__LONG64, "-91"},
        {"ulong64", [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned long long>(0, 200, 1, 0); },
         ICD_DATATYPE__ULONG64, "165"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Pair p(8, {{0, 4}, {4, 4}});
        ICDGenericMessageField* joined = c.join(p);
        EXPECT_EQ(joined->getDataType(), c.code);
        EXPECT_EQ(p.commit("90"), Bytes{0x5A});
        EXPECT_EQ(p.input(0), "10");
        EXPECT_EQ(p.input(1), "5");
        EXPECT_TRUE(p.receive({0xA5}));
        EXPECT_EQ(joined->get(), c.decoded);
    }
}

TEST(JoinedField, AValueTheWidthCannotCarryLeavesTheLastOneWritten)
{
    Pair p(8, {{0, 4}, {4, 4}});
    p.join<unsigned short>(0, 1000, 1, 0);
    EXPECT_EQ(p.commit("90"), Bytes{0x5A});
    EXPECT_EQ(p.commit("256"), Bytes{0x5A});
    EXPECT_EQ(p.input(0), "10");
    EXPECT_EQ(p.commit("255"), Bytes{0xFF});
}

TEST(JoinedField, WidthsAddUpAndTheViewsNeverPackThemselves)
{
    Pair p(32, {{0, 3}, {3, 9}, {12, 20}});
    auto* joined = p.join<int>(0, 100, 1, 0);
    EXPECT_EQ(joined->totalWidth(), 32u);
    EXPECT_EQ(joined->inputs(), p.fields());
    EXPECT_EQ(joined->getDataType(), ICD_DATATYPE__INT);

    unsigned char byte = 0;
    ICDRawData raw;
    raw.data = &byte;
    raw.length = 1;
    VirtualICDRawMessageField view(0, 8);
    EXPECT_FALSE(view.pack(&raw));
    EXPECT_FALSE(view.unpack(raw));
    EXPECT_TRUE(view.packUnsigned(0x42, &raw));
    EXPECT_EQ(byte, 0x42);
}

TEST(JoinedField, InputsWiderThan64BitsAreNeitherWrittenNorRead)
{
    Pair p(128, {{0, 64}, {64, 8}});
    auto* joined = p.join<unsigned long long>(0, ~0ULL, 1, 0);
    EXPECT_EQ(p.commit("5"), Bytes(16, 0));
    EXPECT_FALSE(joined->unpack(ICDRawData{}));
}

// A commit and a reception of the joined field on two threads: the commit
// only ever writes the value set or the value received, and the reception
// only ever leaves one of those two; never bits of both, nor the value the
// empty width decodes to.
TEST(JoinedField, ACommitAndAReceptionAtOnceNeverMixTheirBits)
{
    const unsigned short mine = 0x0F0F, received = 0xF0F0;
    auto inputs = std::vector<std::unique_ptr<ICDGenericMessageField>>();
    std::vector<ICDGenericMessageField*> list;
    for (unsigned start : {0u, 8u}) {
        inputs.emplace_back(std::make_unique<ICDNumericMessageField<unsigned short>>(
            start, 8, std::to_string(start), 0, 255, 1, 0, false));
        list.push_back(inputs.back().get());
    }
    QCustomICDNumericMessageField<unsigned short> joined(list, "x", 1, 65535, 1, 0, false);
    Bytes incoming = {0xF0, 0xF0};
    ICDRawData source;
    source.data = incoming.data();
    source.length = incoming.size();

    auto valueOf = [](const Bytes& b) { return static_cast<unsigned short>(b[0] | (b[1] << 8)); };
    auto allowed = [&](unsigned short v) { return v == mine || v == received; };
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, commits{0}, receptions{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::thread committer([&] {
        Bytes out(2, 0);
        ICDRawData target;
        target.data = out.data();
        target.length = out.size();
        while (!stop.load()) {
            joined.set(mine);
            joined.pack(&target);
            if (!allowed(valueOf(out)))
                ++bad;
            ++commits;
        }
    });
    std::thread receiver([&] {
        while (!stop.load()) {
            joined.unpack(source);
            unsigned short value = 0;
            joined.getAsUShort(&value);
            if (!allowed(value))
                ++bad;
            ++receptions;
        }
    });
    while (std::chrono::steady_clock::now() < until || commits.load() < 1000 || receptions.load() < 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    committer.join();
    receiver.join();
    EXPECT_EQ(bad.load(), 0) << commits.load() << " commits, " << receptions.load() << " receptions";
}

}  // namespace
