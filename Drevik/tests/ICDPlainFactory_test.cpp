// A whole message built the way the description reader builds one: every
// item through the plain factory, values set as numbers and as text,
// committed into bytes, reverted, decoded back, and the bus clock counted
// into due transmissions and refreshes.
#include "ICDPlainFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeinfo>

#include "FieldTestSupport.h"
#include "ICDEvents.h"
#include "ICDMessage.h"
#include "ICDNumericEncoding.h"
#include "ICDNumericMessageField.h"

using fieldtest::Bytes;
using fieldtest::RecordingParent;

namespace {

// Builds the same 64-byte layout on a transmit or a request message.
struct Interface {
    ICDPlainFactory factory;
    std::unique_ptr<ICDMessage> msg;
    // Owns every field; the message is handed the same raw pointers, which stay valid until this
    // struct is destroyed.
    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;

    // Offsets and widths are in bits: mode takes bits 0 to 3, flag bit 4, text the four bytes from
    // bit 8, and the numbers follow without gaps up to bit 359. The rest of the 512 bits stays
    // unassigned. The isRequest flag is also handed to each field as ro, and such fields can still
    // be filled through unpack.
    Interface(unsigned id, bool isRequest)
    {
        const bool ro = isRequest;
        // A named variable is needed because the enum slot takes the map by non-const reference,
        // which cannot bind to a temporary.
        std::map<std::string, unsigned int> modes{{"off", 0}, {"on", 3}};
        msg.reset(factory.new_ICDMessage(id, isRequest ? "status" : "command", 512, false, isRequest));
        add(factory.new_ICDEnumMessageField(0, 4, "mode", modes, ro));
        add(factory.new_ICDBooleanMessageField(4, "flag", ro));
        add(factory.new_ICDStringMessageField(8, 32, "text", ro));
        add(factory.new_ICDShortMessageField(40, 16, "s", -1000, 1000, 1, 0, ro));
        add(factory.new_ICDUnsignedShortMessageField(56, 16, "us", 0, 1000, 1, 0, ro));
        add(factory.new_ICDIntegerMessageField(72, 32, "i", -1000, 1000, 2, 0, ro));
        add(factory.new_ICDUnsignedIntegerMessageField(104, 32, "ui", 0, 1000, 1, 5, ro));
        add(factory.new_ICDLongMessageField(136, 32, "l", -1000, 1000, 1, 0, ro));
        add(factory.new_ICDUnsignedLongMessageField(168, 32, "ul", 0, 1000, 1, 0, ro));
        add(factory.new_ICDLongLongMessageField(200, 64, "ll", -1000, 1000, 1, 0, ro));
        add(factory.new_ICDUnsignedLongLongMessageField(264, 64, "ull", 0, 1000, 1, 0, ro));
        add(factory.new_ICDFloatMessageField(328, 16, "f", -100, 100, 0.5f, 0, ro));
        add(factory.new_ICDDoubleMessageField(344, 16, "d", -100, 100, 0.25, -10, ro));
    }
    // ASSERT_TRUE returns from the enclosing function on failure, which a constructor does not
    // allow, so the check sits in this void helper. A failure leaves only the helper, and the
    // constructor goes on with the next field.
    void add(ICDGenericMessageField* field)
    {
        // Ownership is taken before the assertion, so a field the message refuses is still freed.
        fields.emplace_back(field);
        ASSERT_TRUE(msg->addMessageField(field)) << field->getName();
    }
    // The name must be one added by the constructor, since the lookup result is dereferenced
    // unchecked.
    ICDGenericMessageField& operator[](const char* name) { return *msg->findMessageField(name); }
};

// Values travel from set, through the commit, into the raw bytes of tx, and from there through
// unpack into the fields of rx. The comparison is made on text, so a value set as a number must
// also come back in its textual form: mode is set as 3 and read as "on".
TEST(PlainFactory, MessageOfEveryFieldKindCommitsRevertsAndDecodes)
{
    Interface tx(1, false);
    RecordingParent handler;
    tx.msg->setParentItem(&handler);
    ICDGenericMessageField& mode = tx["mode"];

    EXPECT_TRUE(mode.set(3u));
    EXPECT_TRUE(tx["flag"].set(true));
    EXPECT_TRUE(tx["text"].set("ab"));
    // The cast makes the argument a short, matching the field's own type instead of int.
    EXPECT_TRUE(tx["s"].set((short)-321));
    EXPECT_TRUE(tx["us"].set("999"));
    EXPECT_TRUE(tx["i"].set(-500));
    EXPECT_TRUE(tx["ui"].set("705"));
    EXPECT_TRUE(tx["l"].set(-7L));
    // This slot was built with 0 and 1000, yet 4000 is expected to be accepted and to decode
    // unchanged, as is the largest 64-bit value for ull.
    EXPECT_TRUE(tx["ul"].set("4000"));
    EXPECT_TRUE(tx["ll"].set(-123456789012LL));
    EXPECT_TRUE(tx["ull"].set("18446744073709551615"));
    EXPECT_TRUE(tx["f"].set(-2.5f));
    // The value lies on the field's grid: -10 plus -43 steps of 0.25 is -20.75, so 16 bits can
    // carry it without rounding.
    EXPECT_TRUE(tx["d"].set("-20.75"));
    // One change event per successful set above, 13 in all, reaches the parent.
    EXPECT_EQ(13, handler.count(ICD_EVENT_ONFIELDCHANGED));

    tx.msg->consumeICDEvent(ICD_EVENT_COMMITCHANGES, 1);
    EXPECT_TRUE(tx.msg->isRequested());
    ICDRawData committed = tx.msg->getRawData();
    ASSERT_EQ(64u, committed.length);

    // Edits after the commit are taken back by a revert.
    EXPECT_TRUE(tx["i"].set(2));
    EXPECT_TRUE(tx["text"].set("zz"));
    // Goes back to the last committed values, not to the initial ones, so i returns to -500 rather
    // than zero.
    tx.msg->consumeICDEvent(ICD_EVENT_REVERTCHANGES, 2);
    EXPECT_EQ("-500", tx["i"].get());
    EXPECT_EQ("ab", tx["text"].get());

    // The bytes decode into a request message of the same layout.
    Interface rx(2, true);
    ASSERT_TRUE(rx.msg->unpack(committed, false));
    const char* expected[][2] = {
        {"mode", "on"}, {"flag", "true"}, {"s", "-321"}, {"us", "999"}, {"i", "-500"},
        {"ui", "705"}, {"l", "-7"}, {"ul", "4000"}, {"ll", "-123456789012"},
        {"ull", "18446744073709551615"}, {"f", "-2.5"}, {"d", "-20.75"},
    };
    for (const auto& e : expected) EXPECT_EQ(e[1], rx[e[0]].get()) << e[0];
    // Two characters in a four-byte slot must come back without any trace of the unused bytes.
    EXPECT_EQ("ab", rx["text"].get());
    EXPECT_EQ(1, rx.msg->getMsgReceived());
}

// Both messages are built non-periodic and become periodic once they know their own period and
// that of the bus clock: 10000 / 1000 gives 10 cycles and 4000 / 1000 gives 4.
TEST(PlainFactory, BusClockTicksBecomeTransmitAndRequestEvents)
{
    Interface tx(1, false), rx(2, true);
    // Both messages report to one handler, so the counts below also fail if either message raises
    // the other's kind of event.
    RecordingParent handler;
    tx.msg->setParentItem(&handler);
    rx.msg->setParentItem(&handler);
    testing::internal::CaptureStdout();
    tx.msg->setUsPeriodTime(10000);
    rx.msg->setUsPeriodTime(4000);
    tx.msg->setBusClockPeriodTime(1000);
    rx.msg->setBusClockPeriodTime(1000);
    EXPECT_EQ("[INFO] Message command setted as Periodic with 10 cycle\n"
              "[INFO] Message status setted as Periodic with 4 cycle\n",
              testing::internal::GetCapturedStdout());
    // Twenty ticks are whole multiples of both cycles: 20 / 10 gives 2 transmissions and 20 / 4
    // gives 5 refreshes.
    for (unsigned long seq = 1; seq <= 20; ++seq) {
        tx.msg->consumeICDEvent(ICD_EVENT_ONBUSCLOCK, seq);
        rx.msg->consumeICDEvent(ICD_EVENT_ONBUSCLOCK, seq);
    }
    EXPECT_EQ(2, handler.count(ICD_EVENT_SENDMESSAGES));
    EXPECT_EQ(5, handler.count(ICD_EVENT_UPDATEUI));
}

// A factory that supplies only the field slots gets plain messages from the
// interface's own default, built from exactly the arguments given.
struct FieldsOnlyFactory : ICDAbstractFactory {
    ICDPlainFactory plain;
    ICDGenericMessageField* new_ICDEnumMessageField(unsigned int s, unsigned int w, std::string n,
                                                    std::map<std::string, unsigned int>& v, bool ro) override
    { return plain.new_ICDEnumMessageField(s, w, n, v, ro); }
    ICDGenericMessageField* new_ICDBooleanMessageField(unsigned int s, std::string n, bool ro) override
    { return plain.new_ICDBooleanMessageField(s, n, ro); }
    ICDGenericMessageField* new_ICDStringMessageField(unsigned int s, unsigned int w, std::string n, bool ro) override
    { return plain.new_ICDStringMessageField(s, w, n, ro); }
// The numeric slots differ only in their name and in the type T of the four values, so one macro
// writes them all. Because of override, a type that does not match the interface stops the build.
#define FORWARD(SLOT, T)                                                                            \
    ICDGenericMessageField* SLOT(unsigned int s, unsigned int w, std::string n, T a, T b, T c, T d, \
                                 bool ro) override                                                  \
    { return plain.SLOT(s, w, n, a, b, c, d, ro); }
    FORWARD(new_ICDIntegerMessageField, int)
    FORWARD(new_ICDUnsignedIntegerMessageField, unsigned int)
    FORWARD(new_ICDShortMessageField, short)
    FORWARD(new_ICDUnsignedShortMessageField, unsigned short)
    FORWARD(new_ICDLongMessageField, long)
    FORWARD(new_ICDUnsignedLongMessageField, unsigned long)
    FORWARD(new_ICDLongLongMessageField, long long)
    FORWARD(new_ICDUnsignedLongLongMessageField, unsigned long long)
    FORWARD(new_ICDFloatMessageField, float)
    FORWARD(new_ICDDoubleMessageField, double)
#undef FORWARD
};

TEST(PlainFactory, DefaultMessageSlotBuildsAPlainMessage)
{
    FieldsOnlyFactory factory;
    std::unique_ptr<ICDMessage> a(factory.new_ICDMessage(9, "nine", 20, true, true));
    std::unique_ptr<ICDMessage> b(factory.new_ICDMessage(9, "nine", 20, true, true));
    // Must stop the test on null, because the lines below dereference the pointer.
    ASSERT_NE(nullptr, a);
    EXPECT_NE(a.get(), b.get());
    // Compares the dynamic type, so a class derived from ICDMessage would fail here.
    EXPECT_EQ(typeid(ICDMessage), typeid(*a));
    EXPECT_EQ(9u, a->getId());
    EXPECT_EQ("nine", a->getName());
    // 20 bits need two full bytes and a part of a third, so the length is rounded up to 3.
    EXPECT_EQ(3u, a->getRawData().length);
    EXPECT_TRUE(a->isPeriodic());
    EXPECT_TRUE(a->isRequestType());
    // Both flags reversed, to show that they follow the arguments and are not fixed to true.
    std::unique_ptr<ICDMessage> tx(factory.new_ICDMessage(1, "tx", 8, false, false));
    EXPECT_FALSE(tx->isPeriodic());
    EXPECT_FALSE(tx->isRequestType());
}

// Raw bytes decoded back through the transcoder of every encoding keyword.
struct DecodeCase {
    const char* keyword;
    // A plain function pointer, so the lambdas in the table must not capture anything. The caller
    // owns the returned field.
    ICDGenericMessageField* (*make)(ICDPlainFactory&);
    std::vector<std::uint8_t> bytes;
    const char* value;
};

TEST(PlainFactory, EveryEncodingKeywordDecodes)
{
    ICDPlainFactory factory;
    // 1.5 and 2.5 are exact in binary, so their text has no rounding digits. Copying their memory
    // gives the bytes in the host's own order.
    float one5 = 1.5f;
    double two5 = 2.5;
    std::vector<std::uint8_t> floatBytes(4), doubleBytes(8);
    std::memcpy(floatBytes.data(), &one5, 4);
    std::memcpy(doubleBytes.data(), &two5, 8);
    // The bytes 0x11 0x22 0x33 0x44 separate the three swaps: swapbyte expects 0x11223344,
    // swapword 0x22114433 and swapdword 0x44332211, written in decimal. For bcd, 0x34 0x12 reads
    // as 0x1234, whose hex digits are the number. For sign_module, 0x4005 has bit 14 set above a
    // magnitude of 5 and gives -5. Several results exceed the 9 passed to the slot and are still
    // expected unclamped.
    const DecodeCase cases[] = {
        {"bcd", [](ICDPlainFactory& f) { return f.new_ICDUnsignedIntegerMessageField(0, 16, "x", 0, 9999, 1, 0, true); }, {0x34, 0x12}, "1234"},
        {"sign_module", [](ICDPlainFactory& f) { return f.new_ICDShortMessageField(0, 16, "x", -99, 99, 1, 0, true); }, {0x05, 0x40}, "-5"},
        {"real", [](ICDPlainFactory& f) { return f.new_ICDFloatMessageField(0, 32, "x", 0, 9, 1, 0, true); }, floatBytes, "1.5"},
        {"real", [](ICDPlainFactory& f) { return f.new_ICDDoubleMessageField(0, 64, "x", 0, 9, 1, 0, true); }, doubleBytes, "2.5"},
        {"swapbyte", [](ICDPlainFactory& f) { return f.new_ICDUnsignedIntegerMessageField(0, 32, "x", 0, 9, 1, 0, true); }, {0x11, 0x22, 0x33, 0x44}, "287454020"},
        {"swapword", [](ICDPlainFactory& f) { return f.new_ICDUnsignedIntegerMessageField(0, 32, "x", 0, 9, 1, 0, true); }, {0x11, 0x22, 0x33, 0x44}, "571556915"},
        {"swapdword", [](ICDPlainFactory& f) { return f.new_ICDUnsignedIntegerMessageField(0, 32, "x", 0, 9, 1, 0, true); }, {0x11, 0x22, 0x33, 0x44}, "1144201745"},
        {"=f_raw*2", [](ICDPlainFactory& f) { return f.new_ICDUnsignedIntegerMessageField(0, 16, "x", 0, 9, 1, 0, true); }, {10, 0}, "20"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ICDGenericMessageField> field(c.make(factory));
        bool installed = false;
        // The template argument has to be chosen at compile time while the field's type is known
        // only at run time, so the switch maps one to the other. A type without a case leaves
        // installed false and fails the assertion, so a new kind of field in the table needs its
        // own case.
        switch (field->getDataType()) {
        case ICD_DATATYPE__SHORT: installed = setNumericEncoding<short>(field.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__UINT: installed = setNumericEncoding<unsigned int>(field.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__FLOAT: installed = setNumericEncoding<float>(field.get(), 1, 0, c.keyword); break;
        case ICD_DATATYPE__DOUBLE: installed = setNumericEncoding<double>(field.get(), 1, 0, c.keyword); break;
        default: break;
        }
        ASSERT_TRUE(installed) << c.keyword;
        Bytes bytes(c.bytes);
        ASSERT_TRUE(field->unpack(bytes.raw())) << c.keyword;
        EXPECT_EQ(c.value, field->get()) << c.keyword;
    }
}

}  // namespace
