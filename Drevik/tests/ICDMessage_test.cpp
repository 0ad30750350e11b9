#include "ICDMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FieldTestSupport.h"
#include "ICDEvents.h"
#include "ICDNumericMessageField.h"
#include "ICDStringMessageField.h"
#include "icdtranscoder.h"

using fieldtest::Bytes;
using fieldtest::RecordingParent;

namespace {

using UShort = ICDNumericMessageField<unsigned short>;

std::vector<std::uint8_t> bytesOf(ICDMessage& m)
{
    return m.getCommittedBytes();
}

// A 32-bit transmit message with three 8-bit fields a, b, c at bits 0, 8, 16.
struct MessageFixture : ::testing::Test {
    RecordingParent handler;
    ICDMessage msg{7, "status", 32, false, false};
    UShort a{0, 8, "a", 0, 255, 1, 0, false};
    UShort b{8, 8, "b", 0, 255, 1, 0, false};
    UShort c{16, 8, "c", 0, 255, 1, 0, false};
    void SetUp() override
    {
        msg.setParentItem(&handler);
        ASSERT_TRUE(msg.addMessageField(&a));
        ASSERT_TRUE(msg.addMessageField(&b));
        ASSERT_TRUE(msg.addMessageField(&c));
    }
};

TEST_F(MessageFixture, CommitPacksPendingFieldsAndRequestsAnAperiodicMessage)
{
    a.set((unsigned short)0x11);
    c.set((unsigned short)0x33);
    EXPECT_EQ(2, handler.count(ICD_EVENT_ONFIELDCHANGED));
    EXPECT_TRUE(msg.commitChanges());
    EXPECT_EQ((std::vector<std::uint8_t>{0x11, 0, 0x33, 0}), bytesOf(msg));
    EXPECT_TRUE(msg.isRequested());
    EXPECT_TRUE(msg.hasChanges());
    EXPECT_FALSE(a.hasPendingChanges());
    EXPECT_EQ(ICD_RAWDATA__OK, msg.getLastRawDataError());

    // Nothing pending and not dirty: nothing happens, the request stays.
    msg.flushChanges();
    EXPECT_FALSE(msg.hasChanges());
    msg.setRequested(true);
    msg.commitChanges();
    EXPECT_TRUE(msg.isRequested());
}

TEST_F(MessageFixture, RevertTakesBackCommittedValuesOfPendingWritableFields)
{
    a.set((unsigned short)5);
    msg.commitChanges();
    a.set((unsigned short)9);
    b.set((unsigned short)8);
    msg.revertChanges();
    EXPECT_EQ("5", a.get());
    EXPECT_EQ("0", b.get());
    EXPECT_FALSE(a.hasPendingChanges());
    // 5 is committed and not sent yet: it stays due, and the fields hold
    // what the next frame carries.
    EXPECT_TRUE(msg.isRequested());
    EXPECT_EQ(0, msg.getMsgReceived());  // a revert is no reception
    // Sent, then reverted: nothing becomes due.
    msg.takeRequest();
    a.set((unsigned short)7);
    msg.revertChanges();
    EXPECT_EQ("5", a.get());
    EXPECT_FALSE(msg.isRequested());
}

// A commit whose bytes never reached the buffer must not lose the pending
// flags: every field keeps it, so the revert (or a retry) sees the edit.
TEST_F(MessageFixture, FailedPackKeepsEveryPendingFlagAndTheBuffer)
{
    b.setEncodingFrom(static_cast<ICDGenericTranscoder<unsigned short>*>(nullptr));  // b cannot encode
    a.set((unsigned short)1);
    b.set((unsigned short)2);
    c.set((unsigned short)3);
    EXPECT_FALSE(msg.pack(msg.getRawData()));
    EXPECT_EQ(ICD_RAWDATA__PACK_FAILED, msg.getLastRawDataError());
    EXPECT_TRUE(a.hasPendingChanges());
    EXPECT_TRUE(b.hasPendingChanges());
    EXPECT_TRUE(c.hasPendingChanges());
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0}), bytesOf(msg));

    // The commit fails as a whole and keeps every pending value: nothing is
    // taken back, nothing reaches the bytes, and a due flag stays as it was.
    // So does a single-field commit that fails.
    msg.setRequested(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(msg.commitChanges());
    EXPECT_FALSE(msg.commitSingleField(&b));
    EXPECT_EQ("ERROR:: message 'status': field 'b' could not encode its value\n"
              "failed to commit changes on  message status\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ("1", a.get());
    EXPECT_EQ("2", b.get());
    EXPECT_EQ("3", c.get());
    EXPECT_TRUE(a.hasPendingChanges());
    EXPECT_TRUE(b.hasPendingChanges());
    EXPECT_TRUE(c.hasPendingChanges());
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0}), bytesOf(msg));
    EXPECT_EQ(ICD_RAWDATA__PACK_FAILED, msg.getLastRawDataError());
    EXPECT_TRUE(msg.isRequested());

    // Mended, the same values go out with the next commit.
    ICDDefaultTranscoder<unsigned short> linear(1, 0, "Default");
    b.setEncodingFrom(&linear);
    EXPECT_TRUE(msg.commitChanges());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 0}), bytesOf(msg));
    EXPECT_EQ(ICD_RAWDATA__OK, msg.getLastRawDataError());
}

TEST_F(MessageFixture, SingleFieldCommitPacksOnlyThatField)
{
    a.set((unsigned short)1);
    b.set((unsigned short)2);
    EXPECT_TRUE(msg.commitSingleField(&b));
    EXPECT_EQ((std::vector<std::uint8_t>{0, 2, 0, 0}), bytesOf(msg));
    EXPECT_TRUE(a.hasPendingChanges());
    EXPECT_FALSE(b.hasPendingChanges());
    EXPECT_TRUE(msg.commitSingleField(nullptr));  // null: every pending field
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 0, 0}), bytesOf(msg));

    ICDMessage request(8, "req", 8, false, true);
    EXPECT_FALSE(request.commitSingleField(nullptr));
}

// A single-field commit on another thread must never turn a full commit into
// a commit of that one field.
TEST_F(MessageFixture, SingleFieldCommitsDoNotRaceAFullCommit)
{
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        unsigned short v = 0;
        while (!stop.load()) {
            a.set(static_cast<unsigned short>(++v % 200));
            msg.commitSingleField(&a);
        }
    });
    for (unsigned short i = 1; i <= 2000; ++i) {
        const unsigned short value = static_cast<unsigned short>(i % 250);
        b.set(value == 0 ? (unsigned short)1 : value);
        c.set(value == 0 ? (unsigned short)1 : value);
        msg.commitChanges();
        const auto bytes = bytesOf(msg);
        ASSERT_EQ(value == 0 ? 1 : value, bytes[1]) << "iteration " << i;
        ASSERT_EQ(bytes[1], bytes[2]);
        ASSERT_FALSE(b.hasPendingChanges());
    }
    stop.store(true);
    automation.join();
}

// A revert on the dispatcher decodes the committed bytes back into pending
// fields; it must never write an older copy of those bytes over a commit
// that another thread made meanwhile.
TEST_F(MessageFixture, RevertNeverUndoesACommitOfAnotherThread)
{
    std::atomic<bool> stop{false};
    std::atomic<int> lost{0};
    std::thread automation([&] {
        for (unsigned short v = 1; v <= 3000; ++v) {
            b.set(static_cast<unsigned short>(v % 250 + 1));
            if (!msg.commitSingleField(&b))
                continue;
            // Only this thread sets b, and the commit took its pending flag,
            // so the committed byte must keep b's value.
            const unsigned short value = static_cast<unsigned short>(std::stoi(b.get()));
            if (bytesOf(msg)[1] != value)
                lost.fetch_add(1);
        }
        stop.store(true);
    });
    unsigned short v = 0;
    while (!stop.load()) {
        a.set(static_cast<unsigned short>(++v % 200));
        msg.revertChanges();
    }
    automation.join();
    EXPECT_EQ(0, lost.load());
    EXPECT_EQ(std::to_string(bytesOf(msg)[1]), b.get());
}

// A commit takes a field's pending flag before it reads the value. An edit
// made on another thread while a commit runs is either packed by that commit
// or left pending for the next one; it never loses its flag with its value
// left out of the bytes.
TEST_F(MessageFixture, AnEditDuringACommitIsPackedOrStaysPending)
{
    std::atomic<bool> stop{false};
    std::thread dispatcher([&] {
        while (!stop.load())
            msg.commitChanges();
    });
    int lost = 0;
    for (unsigned v = 1; v <= 4000 && lost == 0; ++v) {
        // Several edits in a row, so that some land while a commit is under way.
        for (unsigned k = 0; k < 8; ++k) {
            b.set(static_cast<unsigned short>((v * 8 + k) % 250 + 1));
            c.set(static_cast<unsigned short>((v * 8 + k) % 250 + 1));
        }
        const auto last = static_cast<std::uint8_t>((v * 8 + 7) % 250 + 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bytesOf(msg)[1] != last || bytesOf(msg)[2] != last) {
            if (std::chrono::steady_clock::now() > deadline) {
                ++lost;
                ADD_FAILURE() << "edit " << unsigned(last) << " never reached the bytes; pending "
                              << b.hasPendingChanges() << c.hasPendingChanges() << ", bytes "
                              << unsigned(bytesOf(msg)[1]) << " " << unsigned(bytesOf(msg)[2]);
                break;
            }
            std::this_thread::yield();
        }
    }
    stop.store(true);
    dispatcher.join();
}

// A commit on another thread (a plug-in committing the message) may take
// the pending value a commit on the dispatcher came for. Once the
// dispatcher's commit returns, the message is due with that value in its
// bytes: the transmit cycle queued behind the commit sends it.
TEST_F(MessageFixture, ACommitWhoseValuesAnotherCommitTookLeavesThemDue)
{
    std::atomic<bool> stop{false};
    std::thread plugin([&] {
        while (!stop.load())
            msg.commitChanges();
    });
    int lost = 0;
    for (unsigned v = 1; v <= 30000 && lost == 0; ++v) {
        const auto value = static_cast<unsigned short>(v % 250 + 1);
        ASSERT_TRUE(b.set(value));
        msg.commitChanges();
        std::vector<std::uint8_t> bytes;
        const bool due = msg.takeRequest(&bytes);
        if (!due || bytes[1] != value) {
            ++lost;
            ADD_FAILURE() << "after the commit of " << value << ": due " << due << ", bytes carry "
                          << (bytes.empty() ? -1 : int(bytes[1]));
        }
    }
    stop.store(true);
    plugin.join();
}

// A revert racing edits on another thread (a script's revert event while a
// plug-in sets values): an edit is either taken back by the revert or left
// pending for the next commit. It never keeps its value without its flag: a
// field showing a value that no commit would ever send.
TEST_F(MessageFixture, AnEditDuringARevertIsTakenBackOrStaysPending)
{
    std::atomic<bool> stop{false};
    std::atomic<unsigned> reverts{0};
    std::thread dispatcher([&] {
        while (!stop.load()) {
            msg.revertChanges();
            reverts.fetch_add(1);
        }
    });
    int lost = 0;
    for (unsigned v = 1; v <= 30000 && lost == 0; ++v) {
        // Edits in a row, so that some land while a revert is under way.
        for (unsigned k = 0; k < 8; ++k)
            b.set(static_cast<unsigned short>((v * 8 + k) % 250 + 1));
        // Two whole reverts after the last edit: whatever the race left, a
        // field still pending has been taken back by now.
        const unsigned after = reverts.load() + 2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reverts.load() < after && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (b.get() != "0" || b.hasPendingChanges()) {
            ++lost;
            ADD_FAILURE() << "after edit " << v << " b shows " << b.get() << ", pending " << b.hasPendingChanges()
                          << ", committed 0";
        }
    }
    stop.store(true);
    dispatcher.join();
}

TEST_F(MessageFixture, UnpackDecodesCountsAndReportsErrors)
{
    Bytes in(std::vector<std::uint8_t>{1, 2, 3, 4});
    EXPECT_TRUE(msg.unpack(in.raw(), false));
    EXPECT_EQ("3", c.get());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4}), bytesOf(msg));
    EXPECT_TRUE(msg.unpack(in.raw(), false));  // same bytes still count
    EXPECT_EQ(2, msg.getMsgReceived());

    Bytes wrong(3);
    EXPECT_FALSE(msg.unpack(wrong.raw(), false));
    EXPECT_EQ(ICD_RAWDATA__WRONG_SIZE, msg.getLastRawDataError());
    ICDRawData carried = in.raw();
    carried.error = ICD_RAWDATA__STREAM_OVERFLOW;
    EXPECT_FALSE(msg.unpack(carried, false));
    EXPECT_EQ(ICD_RAWDATA__STREAM_OVERFLOW, msg.getLastRawDataError());

    // A field that fails to decode: the others still decode, buffer kept.
    b.setEncodingFrom(static_cast<ICDGenericTranscoder<unsigned short>*>(nullptr));
    Bytes other(std::vector<std::uint8_t>{9, 9, 9, 9});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(msg.unpack(other.raw(), false));
    EXPECT_EQ("failed unpack b of message 'status'\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ("9", a.get());
    EXPECT_EQ(ICD_RAWDATA__STREAM_ENCODING, msg.getLastRawDataError());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4}), bytesOf(msg));
    EXPECT_EQ(2, msg.getMsgReceived());
}

TEST(MessageFields, AddingChecksWidthNamesOverlapsAndPutsZeroBitFieldsFirst)
{
    ICDMessage msg(1, "m", 16, false, false);
    UShort fits(8, 8, "fits", 0, 1, 1, 0, false);
    UShort beyond(9, 8, "beyond", 0, 1, 1, 0, false);
    UShort first(0, 4, "first", 0, 1, 1, 0, false);
    UShort same(4, 4, "first", 0, 1, 1, 0, false);
    UShort over(2, 4, "over", 0, 1, 1, 0, false);
    UShort zero(4, 0, "zero", 0, 1, 1, 0, false);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(msg.addMessageField(&fits));
    EXPECT_FALSE(msg.addMessageField(&beyond));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(msg.addMessageField(&first));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(msg.addMessageField(&same));
    EXPECT_EQ("ERROR:: not spare field 'first' (type = )already exists\n",
              testing::internal::GetCapturedStderr());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(msg.addMessageField(&over));
    EXPECT_EQ("ERROR:: field 'over' overlaps 'first'\n", testing::internal::GetCapturedStderr());
    EXPECT_FALSE(msg.addMessageField(nullptr));
    EXPECT_TRUE(msg.addMessageField(&zero));
    EXPECT_EQ(&zero, msg.getMessageField(0));
    EXPECT_EQ(1u, msg.indexOf(&fits));
    EXPECT_EQ(2u, msg.indexOf(&first));
    EXPECT_EQ(&msg, fits.getParentItem());

    EXPECT_TRUE(msg.removeMessageField(&fits));
    EXPECT_EQ(nullptr, fits.getParentItem());
    EXPECT_EQ(nullptr, msg.findMessageField("fits"));
    EXPECT_EQ(1u, msg.indexOf(&first));
    EXPECT_EQ(0xFFFFFFFFu, msg.indexOf(&fits));
    EXPECT_FALSE(msg.removeMessageField(&fits));
    EXPECT_FALSE(msg.removeMessageField(5u));
    EXPECT_EQ(2u, msg.size());
}

TEST(MessageFields, SpareFieldsMayShareANameAndBigEndianTailsAreGuarded)
{
    ICDMessage msg(1, "m", 32, false, false);
    UShort s1(0, 4, "spare", 0, 1, 1, 0, false), s2(4, 4, "spare", 0, 1, 1, 0, false);
    s1.setType("spare");
    s2.setType("spare");
    EXPECT_TRUE(msg.addMessageField(&s1));
    EXPECT_TRUE(msg.addMessageField(&s2));
    EXPECT_EQ(&s1, msg.findMessageField("spare"));

    ICDMessage big(2, "big", 32, false, false);
    big.setBitStream(ICD_ENDIANNESS__BIG, ICD_STREAMFORMAT__BYTE);
    ICDNumericMessageField<unsigned int> wide(0, 20, "wide", 0, 1, 1, 0, false);
    UShort tail(20, 4, "tail", 0, 1, 1, 0, false), next(24, 8, "next", 0, 1, 1, 0, false);
    EXPECT_TRUE(big.addMessageField(&wide));
    EXPECT_FALSE(big.addMessageField(&tail));  // shares byte 2 with the wide field
    EXPECT_TRUE(big.addMessageField(&next));
    // Overlapping a later field is reported even when the byte shared with
    // the wide field would refuse it too.
    UShort both(20, 8, "both", 0, 1, 1, 0, false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(big.addMessageField(&both));
    EXPECT_EQ("ERROR:: field 'both' overlaps 'next'\n", testing::internal::GetCapturedStderr());
}

TEST(MessagePeriod, ClockTicksMakeTheMessageDue)
{
    for (bool isRequest : {false, true}) {
        RecordingParent handler;
        ICDMessage msg(3, "p", 8, true, isRequest);
        msg.setParentItem(&handler);
        testing::internal::CaptureStdout();
        msg.setUsPeriodTime(20000);
        EXPECT_EQ("", testing::internal::GetCapturedStdout());  // no clock yet
        testing::internal::CaptureStdout();
        msg.setBusClockPeriodTime(1000);
        EXPECT_EQ("[INFO] Message p setted as Periodic with 20 cycle\n", testing::internal::GetCapturedStdout());
        unsigned long seq = 1;
        const unsigned int due = isRequest ? ICD_EVENT_UPDATEUI : ICD_EVENT_SENDMESSAGES;
        for (int i = 0; i < 19; ++i) msg.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, seq++);
        EXPECT_EQ(0, handler.count(due));
        EXPECT_FALSE(msg.isRequested());
        msg.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, seq++);
        EXPECT_EQ(1, handler.count(due));
        EXPECT_TRUE(msg.isRequested());
        for (int i = 0; i < 20; ++i) msg.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, seq++);
        EXPECT_EQ(2, handler.count(due));
    }
}

// A tick has made a periodic message due; a commit before its transmit cycle
// runs leaves it due, so the message keeps its turn, with the new value.
TEST(MessagePeriod, ACommitKeepsTheTurnATickGave)
{
    RecordingParent handler;
    ICDMessage msg(3, "p", 8, true, false);
    UShort f(0, 8, "f", 0, 255, 1, 0, false);
    msg.setParentItem(&handler);
    ASSERT_TRUE(msg.addMessageField(&f));
    testing::internal::CaptureStdout();
    msg.setUsPeriodTime(2000);
    msg.setBusClockPeriodTime(1000);
    testing::internal::GetCapturedStdout();

    f.set((unsigned short)1);
    EXPECT_TRUE(msg.commitChanges());
    EXPECT_FALSE(msg.isRequested()) << "a periodic message waits for its tick";
    msg.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, 1);
    msg.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, 2);
    ASSERT_TRUE(msg.isRequested());
    f.set((unsigned short)2);
    EXPECT_TRUE(msg.commitChanges());
    EXPECT_TRUE(msg.isRequested());
    f.set((unsigned short)3);
    EXPECT_TRUE(msg.commitSingleField(&f));
    EXPECT_TRUE(msg.isRequested());
    EXPECT_EQ((std::vector<std::uint8_t>{3}), bytesOf(msg));
}

TEST(MessagePeriod, PeriodRulesAndCounters)
{
    ICDMessage msg(3, "p", 8, true, false);
    msg.setUsPeriodTime(0);
    EXPECT_FALSE(msg.isPeriodic());
    msg.setUsPeriodTime(0xFFFFFFFF);
    EXPECT_FALSE(msg.isPeriodic());
    msg.setUsPeriodTime(0x7fffffff);
    EXPECT_TRUE(msg.isPeriodic());
    // A period shorter than the clock is raised to it: due on every tick.
    RecordingParent handler;
    msg.setParentItem(&handler);
    testing::internal::CaptureStdout();
    msg.setUsPeriodTime(500);
    msg.setBusClockPeriodTime(1000);
    EXPECT_EQ("[INFO] Message p setted as Periodic with 1 cycle (period 500 us raised to the bus clock "
              "period 1000 us)\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(500u, msg.getUsPeriodTime());  // the description's period stays
    for (unsigned long s = 1; s < 50; ++s) msg.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, s);
    EXPECT_EQ(49, handler.count(ICD_EVENT_SENDMESSAGES));
    // A bus without a clock (0x7fffffff) has no tick to raise the period to.
    testing::internal::CaptureStdout();
    msg.setBusClockPeriodTime(0x7fffffff);
    EXPECT_EQ("[INFO] Message p setted as Periodic with 0 cycle\n", testing::internal::GetCapturedStdout());
    for (unsigned long s = 50; s < 60; ++s) msg.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, s);
    EXPECT_EQ(49, handler.count(ICD_EVENT_SENDMESSAGES));

    ICDMessage counted(4, "c", 8, false, false);
    for (int i = 0; i < 3; ++i) counted.updateMsgSent();
    EXPECT_EQ(3, counted.getMsgSent());
}

TEST(MessageChanges, FlushTouchAndEmulate)
{
    RecordingParent handler;
    ICDMessage periodic(1, "p", 8, true, false);
    UShort f(0, 8, "f", 0, 1, 1, 0, false);
    periodic.setParentItem(&handler);
    ASSERT_TRUE(periodic.addMessageField(&f));
    f.set((unsigned short)1);
    periodic.consumeICDEvent(ICD_EVENT_ONFIELDCHANGED, 1);
    EXPECT_TRUE(periodic.hasChanges());
    periodic.setRequested(true);
    periodic.flushChanges();
    EXPECT_FALSE(periodic.isRequested());
    EXPECT_TRUE(f.hasPendingChanges());
    EXPECT_TRUE(periodic.hasChanges());

    ICDMessage empty(2, "e", 8, false, false);
    empty.setParentItem(&handler);
    handler.clear();
    empty.enulateChanges();
    EXPECT_TRUE(handler.events().empty());
    periodic.enulateChanges();
    EXPECT_EQ(1, handler.count(ICD_EVENT_ONFIELDCHANGED));

    empty.touch();
    EXPECT_TRUE(empty.hasChanges());
    EXPECT_TRUE(empty.isRequested());

    ICDMessage request(3, "r", 8, false, true);
    request.setRequested(true);
    request.revertChanges();
    EXPECT_TRUE(request.isRequested());
}

// After a send, a value set on another thread and not yet committed stays
// pending, and keeps its message changed, until its own commit.
TEST(MessageChanges, ClearingAfterASendKeepsPendingValues)
{
    RecordingParent handler;
    ICDMessage aperiodic(1, "a", 16, false, false);
    ICDMessage periodic(2, "p", 8, true, false);
    UShort f(0, 8, "f", 0, 255, 1, 0, false), g(8, 8, "g", 0, 255, 1, 0, false);
    UShort h(0, 8, "h", 0, 255, 1, 0, false);
    for (ICDMessage* m : {&aperiodic, &periodic}) m->setParentItem(&handler);
    ASSERT_TRUE(aperiodic.addMessageField(&f));
    ASSERT_TRUE(aperiodic.addMessageField(&g));
    ASSERT_TRUE(periodic.addMessageField(&h));

    f.set((unsigned short)1);
    EXPECT_TRUE(aperiodic.commitChanges());
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(aperiodic.takeRequest(&bytes));
    EXPECT_EQ((std::vector<unsigned char>{1, 0}), bytes);
    bytes.clear();
    EXPECT_FALSE(aperiodic.takeRequest(&bytes));  // taken already: no copy
    EXPECT_TRUE(bytes.empty());
    g.set((unsigned short)2);  // set while the bytes were being sent
    aperiodic.clearChangesAfterSend();
    EXPECT_TRUE(g.hasPendingChanges());
    EXPECT_TRUE(aperiodic.hasChanges());
    EXPECT_TRUE(aperiodic.commitChanges());
    EXPECT_TRUE(aperiodic.isRequested());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), bytesOf(aperiodic));
    ASSERT_TRUE(aperiodic.takeRequest());
    aperiodic.clearChangesAfterSend();
    EXPECT_FALSE(aperiodic.hasChanges());

    // A periodic message stays changed, as flushChanges leaves it.
    h.set((unsigned short)3);
    periodic.consumeICDEvent(ICD_EVENT_ONFIELDCHANGED, 1);
    ASSERT_TRUE(periodic.hasChanges());
    periodic.clearChangesAfterSend();
    EXPECT_TRUE(periodic.hasChanges());
    EXPECT_TRUE(h.hasPendingChanges());
}

TEST(MessageEvents, CommitAndRevertEventsReachFieldsThenTheMessage)
{
    RecordingParent handler;
    ICDMessage msg(1, "m", 8, false, false);
    UShort f(0, 8, "f", 0, 255, 1, 0, false);
    msg.setParentItem(&handler);
    ASSERT_TRUE(msg.addMessageField(&f));
    RecordingParent fieldObserver;  // registered on the field
    f.registerUiObject(&fieldObserver);
    f.set((unsigned short)42);
    EXPECT_TRUE(msg.consumeICDEvent(ICD_EVENT_COMMITCHANGES, 1));
    EXPECT_EQ(42, bytesOf(msg)[0]);
    f.set((unsigned short)43);
    msg.consumeICDEvent(ICD_EVENT_REVERTCHANGES, 2);
    EXPECT_EQ("42", f.get());
}

// ---------------------------------------------------------------- threads

// Counts the events a field delivers to it and notices any call after the
// field was removed from its message.
struct Watcher : ICDUiObject {
    std::atomic<bool> removed{false};
    std::atomic<bool> calledAfterRemoval{false};
    std::atomic<int> calls{0};
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (!ICDUiObject::consumeICDEvent(event, seq)) return false;
        if (removed.load()) calledAfterRemoval.store(true);
        calls.fetch_add(1);
        return true;
    }
};

TEST(MessageThreads, FieldsComeAndGoWhileDecodingAndDelivering)
{
    ICDMessage msg(1, "m", 64, false, false);
    UShort fixed(0, 16, "fixed", 0, 65535, 1, 0, false);
    ASSERT_TRUE(msg.addMessageField(&fixed));
    std::atomic<bool> stop{false};
    std::atomic<long> decodes{0}, deliveries{0};
    std::thread receiver([&] {
        Bytes in(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
        while (!stop.load()) {
            msg.unpack(in.raw(), false);
            decodes.fetch_add(1);
        }
    });
    std::thread dispatcher([&] {
        unsigned long seq = 1;
        while (!stop.load()) {
            msg.consumeICDEvent(ICD_EVENT_UPDATEUI, seq++);
            deliveries.fetch_add(1);
        }
    });
    // Both threads are running before the fields start coming and going.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((decodes.load() == 0 || deliveries.load() == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(decodes.load(), 0);
    for (int i = 0; i < 300; ++i) {
        auto extra = std::make_unique<UShort>(16 + (i % 3) * 16, 16, "extra", 0, 65535, 1, 0, false);
        Watcher watcher;
        extra->registerUiObject(&watcher);
        ASSERT_TRUE(msg.addMessageField(extra.get()));
        std::this_thread::yield();
        ASSERT_TRUE(msg.removeMessageField(extra.get()));
        watcher.removed.store(true);
        extra->unregisterUiObject(&watcher);
        extra.reset();  // a decode or delivery still using it would be caught here
        ASSERT_FALSE(watcher.calledAfterRemoval.load());
    }
    stop.store(true);
    receiver.join();
    dispatcher.join();
    EXPECT_EQ(1u, msg.size());
}

TEST(MessageThreads, DeliveredFieldMayRemoveItselfWithoutWaiting)
{
    ICDMessage msg(1, "m", 16, false, false);
    UShort f(0, 8, "f", 0, 255, 1, 0, false);
    ASSERT_TRUE(msg.addMessageField(&f));
    struct Remover : ICDUiObject {
        ICDMessage* msg;
        ICDGenericMessageField* field;
        bool consumeICDEvent(unsigned int e, unsigned long s) override
        {
            if (ICDUiObject::consumeICDEvent(e, s)) msg->removeMessageField(field);
            return true;
        }
    } remover;
    remover.msg = &msg;
    remover.field = &f;
    f.registerUiObject(&remover);
    msg.consumeICDEvent(ICD_EVENT_UPDATEUI, 1);  // would hang if it waited on itself
    EXPECT_EQ(0u, msg.size());
    f.unregisterUiObject(&remover);
}

// ---------------------------------------------------------------- nested commits

// Aborts the test binary when the scope it guards is still running after ten
// seconds, so a deadlock fails the run with a message instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::string what)
        : _what(std::move(what)), _thread([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _done = true;
        }
        _finished.notify_all();
        _thread.join();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> guard(_mutex);
        if (!_finished.wait_for(guard, std::chrono::seconds(10), [this] { return _done; })) {
            // On both streams: a test may be capturing the error stream.
            for (std::FILE* stream : {stdout, stderr}) {
                std::fprintf(stream, "WATCHDOG: '%s' still running after 10 s (deadlock?); aborting\n",
                             _what.c_str());
                std::fflush(stream);
            }
            std::abort();
        }
    }

    std::string _what;
    std::mutex _mutex;
    std::condition_variable _finished;
    bool _done = false;
    std::thread _thread;  // last: starts once everything it uses exists
};

// Converts like the identity. Once armed, its next conversion first runs the
// armed action, as a script's transcoder that commits a field might.
struct NestingTranscoder : ICDGenericTranscoder<unsigned short> {
    NestingTranscoder() : ICDGenericTranscoder<unsigned short>("nesting") {}
    std::function<void()> armed;
    bool encode(unsigned short value, unsigned long long* raw) override
    {
        runArmed();
        *raw = value;
        return true;
    }
    bool decode(unsigned long long raw, unsigned short* value) override
    {
        runArmed();
        *value = static_cast<unsigned short>(raw);
        return true;
    }
    bool decode(long long raw, unsigned short* value) override
    {
        return decode(static_cast<unsigned long long>(raw), value);
    }
    void runArmed()
    {
        std::function<void()> action = std::move(armed);
        armed = nullptr;
        if (action) action();
    }
};

// Field a's transcoder, while a commit (or revert) of the message converts a,
// sets field b and commits the same message again. On the same thread that
// commit must come back at once, refused, without disturbing the outer one
// and without losing b's value; on another thread it waits and succeeds.
TEST(MessageNestedCommit, ACommitInsideAConversionOfTheSameMessageDoesNotWaitForItself)
{
    enum class Outer { SingleField, WholeMessage, Revert };
    enum class Nested { SingleField, WholeMessage, SingleFieldOnAnotherThread };
    struct Case {
        const char* name;
        Outer outer;
        Nested nested;
    };
    const Case cases[] = {
        {"single-field commit, nested single-field commit", Outer::SingleField, Nested::SingleField},
        {"single-field commit, nested whole commit", Outer::SingleField, Nested::WholeMessage},
        {"whole commit, nested single-field commit", Outer::WholeMessage, Nested::SingleField},
        {"whole commit, nested whole commit", Outer::WholeMessage, Nested::WholeMessage},
        {"revert, nested single-field commit", Outer::Revert, Nested::SingleField},
        {"single-field commit, commit on another thread", Outer::SingleField,
         Nested::SingleFieldOnAnotherThread},
    };
    const std::vector<std::uint8_t> before{0, 0, 0x33, 0};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingParent handler;
        ICDMessage msg{7, "status", 32, false, false};
        UShort a{0, 8, "a", 0, 255, 1, 0, false};
        UShort b{8, 8, "b", 0, 255, 1, 0, false};
        UShort c{16, 8, "c", 0, 255, 1, 0, false};
        msg.setParentItem(&handler);
        ASSERT_TRUE(msg.addMessageField(&a));
        ASSERT_TRUE(msg.addMessageField(&b));
        ASSERT_TRUE(msg.addMessageField(&c));
        NestingTranscoder nesting;
        a.setEncodingFrom(static_cast<ICDGenericTranscoder<unsigned short>*>(&nesting));
        c.set((unsigned short)0x33);
        msg.commitChanges();
        ASSERT_EQ(before, bytesOf(msg));

        std::vector<std::uint8_t> seenInside;
        int nestedResult = -1;  // -1: not run; else the commit's answer
        std::thread other;
        std::atomic<bool> otherResult{false};
        nesting.armed = [&] {
            seenInside = msg.getCommittedBytes();
            b.set((unsigned short)0x42);
            switch (row.nested) {
            case Nested::SingleField: nestedResult = msg.commitSingleField(&b); break;
            case Nested::WholeMessage: nestedResult = msg.commitChanges(); break;
            case Nested::SingleFieldOnAnotherThread:
                other = std::thread([&] { otherResult.store(msg.commitSingleField(&b)); });
                nestedResult = 0;
                break;
            }
        };
        a.set((unsigned short)0x11);

        testing::internal::CaptureStderr();
        bool outerResult = true;
        {
            Watchdog watchdog(row.name);
            switch (row.outer) {
            case Outer::SingleField: outerResult = msg.commitSingleField(&a); break;
            case Outer::WholeMessage: outerResult = msg.commitChanges(); break;
            case Outer::Revert: msg.revertChanges(); break;
            }
            if (other.joinable()) other.join();
        }
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(before, seenInside) << "a conversion reads the bytes as before its commit";
        EXPECT_EQ(row.nested == Nested::WholeMessage ? "failed to commit changes on  message status\n" : "",
                  err);
        if (row.nested == Nested::SingleField || row.nested == Nested::WholeMessage) {
            EXPECT_EQ(0, nestedResult) << "nested commit refused";
        }
        if (row.outer == Outer::Revert) {
            // The revert takes back every pending value, b's included.
            EXPECT_EQ("0", a.get());
            EXPECT_EQ(before, bytesOf(msg));
            EXPECT_EQ(ICD_RAWDATA__OK, msg.getLastRawDataError());
            continue;
        }
        EXPECT_TRUE(outerResult);
        EXPECT_EQ(ICD_RAWDATA__OK, msg.getLastRawDataError());
        EXPECT_TRUE(msg.isRequested());
        EXPECT_EQ("66", b.get());
        if (row.nested == Nested::SingleFieldOnAnotherThread) {
            // The other thread waited for the outer commit, then committed b.
            EXPECT_TRUE(otherResult.load());
            EXPECT_EQ((std::vector<std::uint8_t>{0x11, 0x42, 0x33, 0}), bytesOf(msg));
            continue;
        }
        // The outer commit sent a alone; b stays pending for the next commit.
        EXPECT_EQ((std::vector<std::uint8_t>{0x11, 0, 0x33, 0}), bytesOf(msg));
        EXPECT_TRUE(b.hasPendingChanges());
        msg.commitChanges();
        EXPECT_EQ((std::vector<std::uint8_t>{0x11, 0x42, 0x33, 0}), bytesOf(msg));
        EXPECT_FALSE(b.hasPendingChanges());
    }
}

}  // namespace
