// The pulse engine driven by commits and clock events through a real
// dispatcher: when the steady value comes back, what is encoded and sent,
// a field held by someone else, and which fields it takes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineBench.h"
#include "ICDUiPulseObject.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// gtest builds a new fixture for each test, so field values, send counts and queued events start
// afresh. Inside one test the rows of a table share the bench: a row begins with the values the
// row before it left.
class PulseEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test looks up
        // messages in an interface that did not load.
        ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
        bench.busStarted();
    }
    // The user's commit: the field takes the text, then the commit event.
    void commit(ICDMessage* message, ICDGenericMessageField* field, const std::string& text) {
        // This returns from the helper only. After a refused text no commit event is raised, and
        // the calling test goes on, already marked as failed.
        ASSERT_TRUE(field->set(text)) << text;
        message->sendICDEvent(ICD_EVENT_COMMITCHANGES);
        // Settled before returning, so that the callers' next tick is the first one after the
        // commit.
        bench.settle();
    }

    EngineBench bench{"engines.xml"};
};

TEST_F(PulseEngine, SteadyValueComesBackAfterItsCycles) {
    struct Case {
        const char* title;
        const char* message;
        const char* field;
        const char* steady;
        int cycles;
        const char* committed;
        // Its length also sets how many ticks the row runs, so entries after the restoring tick
        // check that the value stays.
        std::vector<std::string> values;  // the field's value after each tick
        int restoredAt;                   // the tick that raised 2100; 0: none
        // Ticks are numbered from 1, so the default 0 matches none and the row has no second
        // commit.
        int secondCommitAfter = 0;        // a second commit after that tick
        const char* second = "";
    };
    // The second commit does not restart the count. With 5 cycles and 9 committed, ticks 1 and 2
    // read 9; 7 is committed after tick 2, ticks 3 and 4 read 7, and tick 5 brings back 5. A
    // restarted count would restore at tick 7.
    const std::vector<Case> cases = {
        {"commit of the steady value", "Tx", "level", "5", 2, "5", {"5", "5", "5", "5"}, 0},
        {"restore at the fifth tick", "Tx", "level", "5", 5, "9", {"9", "9", "9", "9", "5", "5"}, 5},
        {"a second commit while counting", "Tx", "level", "5", 5, "9", {"9", "9", "7", "7", "5", "5"}, 5, 2, "7"},
        {"zero cycles never restore", "Tx", "level", "5", 0, "9", {"9", "9", "9", "9"}, 0},
        {"boolean steady 0 is false", "Tx", "flag", "0", 2, "true", {"true", "false", "false"}, 2},
        {"boolean steady 1 is true", "Tx", "flag", "1", 1, "false", {"true", "true"}, 1},
        {"enumeration steady value name", "Tx", "mode", "idle", 1, "fault", {"idle", "idle"}, 1},
        {"another name of an enumeration", "Tx", "mode", "idle", 1, "idle", {"idle", "idle"}, 0},
        {"a periodic message still gets 2100", "TxPeriodic", "level", "5", 1, "9", {"5", "5"}, 1},
        {"a refused steady text ends the pulse unsent", "Tx", "level", "500", 1, "9", {"9", "9"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ICDMessage* message = bench.message(c.message);
        ICDGenericMessageField* field = bench.field(c.message, c.field);
        // Made before the commit, because the commit event is what starts its pulse.
        auto engine = std::make_unique<ICDUiPulseObject>(message, c.field, c.steady, c.cycles);
        ASSERT_EQ(engine->watchedField(), field);
        commit(message, field, c.committed);

        std::vector<std::string> values;
        int restoredAt = 0;
        for (int t = 1; t <= static_cast<int>(c.values.size()); ++t) {
            // Counted anew before each tick, so a rise belongs to that tick alone and nothing
            // raised by a commit between ticks is charged to it. ICD_EVENT_SENDMESSAGES is the
            // 2100 of the row titles.
            const std::size_t transmits = bench.count(ICD_EVENT_SENDMESSAGES);
            bench.tick();
            values.push_back(field->get());
            if (bench.count(ICD_EVENT_SENDMESSAGES) != transmits) {
                EXPECT_EQ(restoredAt, 0) << "a second 2100 at tick " << t;
                restoredAt = t;
            }
            // Done after the tick's value was stored, so the new text first shows in the entry for
            // the next tick.
            if (t == c.secondCommitAfter) commit(message, field, c.second);
        }
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(restoredAt, c.restoredAt);
        // Holds for every row, whether the pulse restored the value, was refused or never began:
        // the engine must not keep the field.
        EXPECT_FALSE(field->isReserved());
        // Destroyed by hand instead of at the end of the scope, so that settling comes after it
        // and the next row's engine starts on a quiet bench.
        engine.reset();
        bench.settle();
    }
}

// A steady value the field cannot hold is told once, when the engine is
// made: no pulse could put it back. A value the field holds, or an
// enumeration's name, is not.
TEST_F(PulseEngine, ASteadyValueTheFieldCannotHoldIsToldWhenMade) {
    struct Row {
        const char* field;
        const char* steady;
        bool told;
    } rows[] = {{"level", "500", true}, {"level", "-1", true}, {"level", "255", false}, {"mode", "idle", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " " + row.steady);
        // The capture spans the constructor alone, so the warning has to come from there and not
        // from a commit or a tick.
        CaptureStderr();
        auto engine = std::make_unique<ICDUiPulseObject>(bench.message("Tx"), row.field, row.steady, 1);
        const std::string err = GetCapturedStderr();
        // The whole output is compared: a repeated line fails the told rows, and any output at all
        // fails the others.
        EXPECT_EQ(err, row.told ? std::string("WARNING:: pulse on field '") + row.field + "': its steady value '" +
                                      row.steady + "' is not one the field holds; a pulse cannot put it back\n"
                                : std::string());
        engine.reset();
        bench.settle();
    }
}

// A pulse that cannot put its steady value back says why, once, with the
// value the field keeps: the first pulse tells it, later ones do not, and
// no pulse sends anything.
TEST_F(PulseEngine, ASteadyValueNotPutBackIsToldAtTheFirstPulseOnly) {
    // The two rows fail at different moments: "500" is reported when the engine is made and again
    // at the first pulse, while "five" passes construction silently and is reported only when the
    // pulse tries to write it.
    struct Row {
        const char* steady;
        const char* whenMade;  // told when the engine is made
        const char* why;
    } rows[] = {
        {"500", "WARNING:: pulse on field 'level': its steady value '500' is not one the field holds; a pulse "
                "cannot put it back\n",
         "it lies beyond what the field holds"},
        {"five", "", "the field refused it"},
    };
    ICDMessage* tx = bench.message("Tx");
    ICDGenericMessageField* level = bench.field("Tx", "level");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.steady);
        CaptureStderr();
        // Telling once goes by engine: the second row expects its own line although the first row
        // already had one for the same field.
        auto engine = std::make_unique<ICDUiPulseObject>(tx, "level", row.steady, 1);
        EXPECT_EQ(GetCapturedStderr(), row.whenMade);
        // Taken before the first commit, so the comparison at the end covers both pulses.
        const std::size_t transmits = bench.count(ICD_EVENT_SENDMESSAGES);
        commit(tx, level, "9");
        CaptureStderr();
        bench.tick();
        const std::string first = GetCapturedStderr();
        EXPECT_EQ(level->get(), "9");
        commit(tx, level, "7");
        CaptureStderr();
        // With one cycle the second pulse ends at this tick; the tick after it shows that nothing
        // is tried or told late.
        bench.tick();
        bench.tick();
        const std::string later = GetCapturedStderr();
        EXPECT_EQ(level->get(), "7");
        // The field's own refusal line may come before ours.
        const std::string told = std::string("WARNING:: pulse on field 'level': its steady value '") + row.steady +
                                 "' was not put back (" + row.why +
                                 "); the field keeps '9', and later pulses are not told\n";
        EXPECT_NE(first.find(told), std::string::npos) << first;
        // Searches for the warning instead of expecting empty output, since the field may still
        // print its own refusal.
        EXPECT_EQ(later.find("WARNING::"), std::string::npos) << later;
        EXPECT_EQ(bench.count(ICD_EVENT_SENDMESSAGES), transmits);
        EXPECT_FALSE(level->isReserved());
        engine.reset();
        bench.settle();
    }
}

TEST_F(PulseEngine, RestoredValueIsEncodedAndSent) {
    ICDMessage* tx = bench.message("Tx");
    ICDGenericMessageField* level = bench.field("Tx", "level");
    ICDUiPulseObject engine(tx, "level", "5", 2);
    commit(tx, level, "9");
    // Raised by the test itself so that 9 goes out first. Byte 0 then changes from 9 to 5, which
    // proves that the later send carries the restored value and not the committed one.
    bench.send(ICD_EVENT_SENDMESSAGES);
    bench.settle();
    ASSERT_EQ(bench.lastBytesOf(1).at(0), 9);
    const std::size_t sends = bench.sendsOf(1);
    bench.tick();
    EXPECT_EQ(bench.sendsOf(1), sends);
    // No transmit event is raised by the test here, so the extra send can only follow from the
    // engine's restore at its second cycle.
    bench.tick();
    EXPECT_EQ(bench.sendsOf(1), sends + 1);
    EXPECT_EQ(bench.lastBytesOf(1).at(0), 5);
    EXPECT_EQ(tx->getCommittedBytes().at(0), 5);
}

TEST_F(PulseEngine, FieldHeldBySomeoneElseIsLeftAloneWithALinePerEvent) {
    ICDMessage* tx = bench.message("Tx");
    ICDGenericMessageField* level = bench.field("Tx", "level");
    ICDUiPulseObject engine(tx, "level", "5", 1);
    // 9 differs from the steady 5, so with a free field this commit would start a pulse. The value
    // is set before the reservation, and the event is raised directly because commit() would set
    // the field again.
    ASSERT_TRUE(level->set(std::string("9")));
    ICDUiObject holder;
    ASSERT_TRUE(level->setReservationTo(&holder));

    CaptureStderr();
    tx->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    bench.settle();
    bench.tick();
    bench.tick();
    const std::string err = GetCapturedStderr();
    const std::string line = "cannot operate on reserved field\n";
    std::size_t lines = 0;
    // Steps through the output one line length at a time, at offsets 0, 33, 66 and so on. Each
    // piece must match exactly, so any other text, or a cut-off last line, fails the test.
    for (std::size_t at = 0; at < err.size(); at += line.size()) {
        ASSERT_EQ(err.compare(at, line.size(), line), 0) << err;
        ++lines;
    }
    EXPECT_GE(lines, 3u);  // the commit and both ticks, at least
    // Two ticks have passed with a one-cycle engine, so a pulse that ignored the reservation would
    // have put 5 here.
    EXPECT_EQ(level->get(), "9");
    EXPECT_TRUE(level->releaseReservationTo(&holder));

    // Free again: the next commit starts a pulse.
    commit(tx, level, "8");
    bench.tick();
    EXPECT_EQ(level->get(), "5");
}

TEST_F(PulseEngine, ValidityByMessageKindAndFieldType) {
    struct Case {
        const char* message;
        const char* field;
        bool valid;
    };
    // "level" is valid in Tx but not in Report, so the kind of message decides there; within Tx
    // the type of the field decides, and a name the message lacks is invalid too.
    const std::vector<Case> cases = {
        {"Tx", "level", true},  {"Tx", "flag", true},  {"Tx", "mode", true},
        {"Tx", "count", true},  {"Tx", "total", true}, {"Tx", "text", false},
        {"Tx", "real", false},  {"Tx", "absent", false}, {"Report", "level", false},
        {"TxPeriodic", "level", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ICDUiPulseObject::isValid(bench.message(c.message), c.field), c.valid)
            << c.message << "/" << c.field;
    EXPECT_FALSE(ICDUiPulseObject::isValid(nullptr, "level"));

    // Constructing on a field that does not exist is allowed: the engine watches nothing and
    // declines events instead of failing.
    ICDUiPulseObject absent(bench.message("Tx"), "absent", "0", 1);
    EXPECT_EQ(absent.watchedField(), nullptr);
    EXPECT_FALSE(absent.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, 1));
}

}  // namespace
