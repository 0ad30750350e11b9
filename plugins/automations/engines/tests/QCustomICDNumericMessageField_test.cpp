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
        {"the range minimum within the inputs",
         [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned short>(7, 1000, 1, 0); }, &narrow, "7",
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

// The joined field holds only what its inputs' bits carry, whatever its
// declared range: a value beyond them is refused with a line naming the
// junction and what it holds, and the field keeps the value its inputs
// send; one within is held as the joined bits give it back.
TEST(JoinedField, HoldsOnlyWhatItsInputsCarry)
{
    struct Case {
        const char* what;
        std::function<ICDGenericMessageField*(Pair&)> join;
        std::string text;  // set after the value that sends 0x5A
        bool taken;
        std::string shown;  // after the set and a commit of the field
        Bytes sent;         // the message's bytes after that commit
        std::string line;   // on the error stream
    };
    // Two nibbles: 0 to 255 whatever the range says (here 0 to 1000).
    auto ushortOf = [](Pair& p) -> ICDGenericMessageField* { return p.join<unsigned short>(0, 1000, 1, 0); };
    auto shortOf = [](Pair& p) -> ICDGenericMessageField* { return p.join<short>(-200, 200, 1, 0); };
    auto halvesOf = [](Pair& p) -> ICDGenericMessageField* { return p.join<double>(0, 200, 0.5, 0); };
    auto isHalves = [](ICDGenericMessageField* f) { return f->getDataType() == ICD_DATATYPE__DOUBLE; };
    const std::string ushortHolds = " not in bound: junction 'x' holds 0 to 255\n";
    const std::string shortHolds = " not in bound: junction 'x' holds -128 to 127\n";
    const std::vector<Case> cases = {
        {"within", ushortOf, "200", true, "200", {0xC8}, ""},
        {"the top", ushortOf, "255", true, "255", {0xFF}, ""},
        {"the bottom", ushortOf, "0", true, "0", {0x00}, ""},
        {"one beyond the top", ushortOf, "256", false, "90", {0x5A}, "::set x 256" + ushortHolds},
        {"within the range, beyond the bits", ushortOf, "300", false, "90", {0x5A}, "::set x 300" + ushortHolds},
        {"beyond the type", ushortOf, "70000", false, "90", {0x5A}, "::set x 70000" + ushortHolds},
        {"no number", ushortOf, "3OO", false, "90", {0x5A}, ""},
        {"signed: the bottom", shortOf, "-128", true, "-128", {0x80}, ""},
        {"signed: one below the bottom", shortOf, "-129", false, "90", {0x5A}, "::set x -129" + shortHolds},
        {"signed: one above the top", shortOf, "128", false, "90", {0x5A}, "::set x 128" + shortHolds},
        {"halves: the nearest step", halvesOf, "1.3", true, "1.5", {0x03}, ""},
        {"halves: within half a step of the top", halvesOf, "127.7", true, "127.5", {0xFF}, ""},
        {"halves: a half step beyond the top", halvesOf, "127.75", false, "45", {0x5A},
         "::set x 127.75 not in bound: junction 'x' holds 0 to 127.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p(8, {{0, 4}, {4, 4}});
        ICDGenericMessageField* joined = c.join(p);
        EXPECT_EQ(p.commit(isHalves(joined) ? "45" : "90"), Bytes{0x5A});
        testing::internal::CaptureStderr();
        EXPECT_EQ(joined->set(c.text), c.taken);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_TRUE(p.message->commitSingleField(joined));
        EXPECT_EQ(p.message->getCommittedBytes(), c.sent);
        EXPECT_EQ(joined->get(), c.shown);
        // What the frame carries reads back as what the field shows.
        ASSERT_TRUE(p.receive(c.sent));
        EXPECT_EQ(joined->get(), c.shown);
    }
}

// A value handed over as a number is refused as a text is, without a line
// (as the core's numeric field refuses it); the field's bounds are the
// joined bits' ends.
TEST(JoinedField, ANumberBeyondTheInputsIsRefusedAndTheBoundsAreTheirs)
{
    Pair p(8, {{0, 4}, {4, 4}});
    auto* joined = p.join<unsigned short>(0, 1000, 1, 0);
    EXPECT_EQ(joined->getBoundMin(), 0);
    EXPECT_EQ(joined->getBoundMax(), 255);
    EXPECT_EQ(joined->getRangeMax(), 1000);
    EXPECT_EQ(p.commit("90"), Bytes{0x5A});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(joined->set(static_cast<unsigned short>(256)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(joined->get(), "90");
    EXPECT_TRUE(joined->set(static_cast<unsigned short>(255)));
    EXPECT_TRUE(p.message->commitSingleField(joined));
    EXPECT_EQ(p.message->getCommittedBytes(), Bytes{0xFF});
    EXPECT_EQ(p.input(0), "15");
    EXPECT_EQ(p.input(1), "15");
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
