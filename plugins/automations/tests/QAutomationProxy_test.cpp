// The automation record: choosing kinds, configuring, enabling, and reading
// its file record back.

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "AutomationTestSupport.h"
#include "AutomationsDocument.h"
#include "ICDEvents.h"
#include "QAutoIncrementObject.h"
#include "QAutomationProxy.h"
#include "StubEventTree.h"
#include "Ui_QAutomationObject.h"
#include "xmlparser.h"

namespace {

using namespace autotest;

void flushDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class Record : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();  // read before any test captures standard output
    }
    void TearDown() override
    {
        for (auto& r : records)
            r->forgetAutomations();
        records.clear();
        flushDeletions();
    }
    QAutomationProxy* record(const char* m, const char* f)
    {
        records.emplace_back(new QAutomationProxy(iface().handler.get(), message(m), f, nullptr));
        return records.back().get();
    }
    QAutomationProxy* emptyRecord()
    {
        records.emplace_back(new QAutomationProxy(QList<Drevik*>{iface().handler.get()}, nullptr));
        return records.back().get();
    }
    QList<QString> offer(const char* m, const char* f)
    {
        return AutomationFactory::getInstance()->availlables(message(m), f);
    }

    std::vector<std::unique_ptr<QAutomationProxy>> records;
};

TEST_F(Record, KindTransitions)
{
    struct Step {
        const char* type;
        bool result;
        const char* current;  // kind of the current automation, "" for none
        int sameAs;           // index of the step whose automation is current again, -1 for a new one
        int kept;             // automations kept in the record's previous list
        int announced;        // automationChanged emissions of the step
    };
    struct Script {
        const char* message;
        const char* field;
        std::vector<Step> steps;
    };
    const std::vector<Script> scripts = {
        {"Tx", "level",
         {
             {"Tap", false, "", -1, 0, 0},                  // not offered for a field
             {"AutoIncrement", true, "AutoIncrement", -1, 0, 1},
             {"AutoIncrement", true, "AutoIncrement", 1, 0, 0},  // the same kind again: untouched
             {"Counter", true, "Counter", -1, 1, 1},        // the ramp is stopped and kept
             {"AutoIncrement", true, "AutoIncrement", 1, 2, 1},  // the same ramp, executed at once
         }},
        {"Tx", "",
         {
             {"Counter", true, "Counter", -1, 0, 1},
             {"Decline", false, "", -1, 1, 0},  // offered, but its producer declines
             {"Counter", true, "Counter", 0, 1, 1},
         }},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(std::string(script.message) + "/" + script.field);
        QAutomationProxy* r = record(script.message, script.field);
        QSignalSpy announced(r, SIGNAL(automationChanged()));
        std::vector<QAutomationObject*> seen;
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const Step& s = script.steps[i];
            SCOPED_TRACE(i);
            // The ramp runs while enabled, so its stop and restart show.
            if (auto* ramp = qobject_cast<QAutoIncrementObject*>(r->_automation)) {
                ramp->setAutomationEnabled(true);
                r->exec();
                ASSERT_NE(ramp->engine(), nullptr);
            }
            QAutomationObject* before = r->_automation;
            announced.clear();
            EXPECT_EQ(r->setAutomationType(s.type), s.result);
            seen.push_back(r->_automation);
            EXPECT_EQ(r->_automation ? r->_automation->name() : QString(), s.current);
            if (s.sameAs >= 0)
                EXPECT_EQ(r->_automation, seen[s.sameAs]);
            else if (r->_automation)
                EXPECT_NE(r->_automation, before);
            EXPECT_EQ(r->previous().size(), s.kept);
            EXPECT_EQ(announced.count(), s.announced);
            for (QAutomationObject* kept : r->previous())
                if (auto* ramp = qobject_cast<QAutoIncrementObject*>(kept))
                    EXPECT_EQ(ramp->engine() != nullptr, kept == r->_automation);
        }
    }
}

TEST_F(Record, TargetOutsideTheHandlerOffersNothing)
{
    QAutomationProxy r(nullptr, message("Tx"), "level", nullptr);
    EXPECT_TRUE(r._availables.isEmpty());
    EXPECT_FALSE(r.setAutomationType("AutoIncrement"));
    EXPECT_FALSE(r.configure());
    EXPECT_FALSE(r.isEnabled());
    r.setEnable(true);
    r.apply();
    r.exec();
    EXPECT_EQ(r.pack(nullptr), nullptr);
}

// Answers the record's modal dialog from the event loop: optionally edits,
// then presses a button.
void answerDialog(QAutomationObject* dialog, QDialogButtonBox::StandardButton which, double start = -1)
{
    QTimer::singleShot(0, dialog, [=] {
        if (!dialog->isVisible()) {
            answerDialog(dialog, which, start);
            return;
        }
        if (start >= 0)
            static_cast<QAutoIncrementObject*>(dialog)->startBox()->setValue(start);
        dialog->form()->tail->button(which)->click();
    });
}

// An edit that leaves a value beyond the field (one the file gave the box)
// is told when the dialog is applied, one line naming the record; an edit
// that changes nothing tells nothing.
TEST_F(Record, AnAppliedEditTellsTheValuesBeyondTheField)
{
    QAutomationProxy* r = record("Tx", "word");
    ASSERT_TRUE(r->setAutomationType("AutoIncrement"));
    auto* ramp = static_cast<QAutoIncrementObject*>(r->_automation);
    ASSERT_TRUE(ramp->setValueof(ramp->stopBox(), "70000"));
    ramp->onAccepted();
    ramp->onExecute();  // taken over: the next edit is the change

    answerDialog(ramp, QDialogButtonBox::Cancel);
    ::testing::internal::CaptureStderr();
    stdoutOf([&] { r->configure(); });
    // (The offscreen platform has a line of its own for a shown dialog.)
    const std::string cancelled = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cancelled.find("Automation "), std::string::npos) << cancelled;

    answerDialog(ramp, QDialogButtonBox::Apply, 12);
    ::testing::internal::CaptureStderr();
    bool changed = false;
    stdoutOf([&] { changed = r->configure(); });
    EXPECT_TRUE(changed);
    const std::string applied = ::testing::internal::GetCapturedStderr();
    const std::string told = "Automation AutoIncrement on " + iface().handler->getName() +
                             "/Tx/word: Stop 70000 lies beyond what field 'word' holds (0 to 65535)\n";
    const std::size_t at = applied.find(told);
    EXPECT_NE(at, std::string::npos) << applied;
    EXPECT_EQ(applied.find("Automation ", at + 1), std::string::npos) << applied;
}

TEST_F(Record, ConfigureStopsTheBusRefreshesAndTellsWhetherTheAutomationChanged)
{
    stub::Trace trace;
    stub::RecordingObject events("handler", &trace);
    iface().handler->registerUiObject(&events);
    QAutomationProxy* r = record("Tx", "word");
    ASSERT_TRUE(r->setAutomationType("AutoIncrement"));
    auto* ramp = static_cast<QAutoIncrementObject*>(r->_automation);
    QSignalSpy announced(r, SIGNAL(automationChanged()));
    // What the set-up queued reaches the recorder before the marker; only
    // the events after it are the configure's.
    iface().handler->sendICDEvent(ICD_EVENT_COMMITSYNC);
    ASSERT_TRUE(trace.waitUntil([](const std::vector<stub::Visit>& v) {
        return !v.empty() && v.back().event == ICD_EVENT_COMMITSYNC;
    }));
    const std::size_t marker = trace.visits().size();

    answerDialog(ramp, QDialogButtonBox::Cancel);
    bool changed = true;
    EXPECT_EQ(stdoutOf([&] { changed = r->configure(); }), "is Changed 0\n");
    EXPECT_FALSE(changed);
    EXPECT_EQ(announced.count(), 0);
    // A refresh queued before the stop (an engine let go late) may still
    // come between the marker and the stop: what counts is the stop, then
    // the refresh.
    const auto stopAt = [&](const std::vector<stub::Visit>& v) {
        return std::find_if(v.begin() + marker, v.end(),
                            [](const stub::Visit& x) { return x.event == ICD_EVENT_ONSTOPREQUEST; });
    };
    ASSERT_TRUE(trace.waitUntil([&](const std::vector<stub::Visit>& v) {
        const auto stop = stopAt(v);
        return stop != v.end() && stop + 1 != v.end();
    }));
    const std::vector<stub::Visit> visits = trace.visits();
    const auto stop = stopAt(visits);
    EXPECT_EQ((stop + 1)->event, ICD_EVENT_UPDATEUI);
    for (auto it = visits.begin() + marker; it != stop; ++it)
        EXPECT_EQ(it->event, ICD_EVENT_UPDATEUI);

    answerDialog(ramp, QDialogButtonBox::Apply, 12);
    EXPECT_EQ(stdoutOf([&] { changed = r->configure(); }), "is Changed 1\n");
    EXPECT_TRUE(changed);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(ramp->startBox()->value(), 12);
    iface().handler->unregisterUiObject(&events);
}

// Cancel without an edit changes nothing, whatever the kind: the record
// says so and announces nothing. Each kind is tried fresh, and again after
// settings were applied and run (Cancel then puts back what was accepted).
TEST_F(Record, CancelWithoutEditsChangesNoKind)
{
    struct Case {
        const char* kind;
        const char* message;
        const char* field;
    };
    const std::vector<Case> cases = {
        {"AutoIncrement", "Tx", "word"},      {"Loop", "Tx", ""},
        {"Pulse", "Tx", "level"},             {"Trigger", "Tx", ""},
        {"Buzzer", "Tx", "level"},            {"WidgetSelector", "Tx", "level"},
        {"WidgetLogger", "Notice", "text"},   {"WidgetGeoCoordinate", "Tx", "real"},
        {"JunctionMessageField", "Tx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QAutomationProxy* r = record(c.message, c.field);
        ASSERT_TRUE(r->setAutomationType(c.kind));
        QAutomationObject* automation = r->_automation;
        QSignalSpy announced(r, SIGNAL(automationChanged()));
        for (const char* state : {"fresh", "applied and run"}) {
            SCOPED_TRACE(state);
            if (std::string(state) != "fresh") {
                // Every labelled attribute given its own text back, then
                // taken over and run: nothing is pending any more.
                for (const QAutomationObject::Attribute& a : automation->attributes())
                    if (!a.label.isEmpty())
                        automation->setValueof(a.widget, automation->valueof(a.widget));
                automation->onAccepted();
                stdoutOf([&] { r->exec(); });
                if (automation->isChanged())
                    continue;  // a kind that applies afresh at every run keeps its mark
            }
            answerDialog(automation, QDialogButtonBox::Cancel);
            bool changed = true;
            EXPECT_EQ(stdoutOf([&] { changed = r->configure(); }), "is Changed 0\n");
            EXPECT_FALSE(changed);
            EXPECT_EQ(announced.count(), 0);
        }
        r->forgetAutomations();
        flushDeletions();
    }
}

// The logger and the buzzer keep texts in editors (style sheets, the
// expression): Cancel after a run with non-empty accepted texts still
// changes nothing, and puts an edit back.
TEST_F(Record, CancelPutsAcceptedTextsBackWithoutMarkingThem)
{
    struct Case {
        const char* kind;
        const char* message;
        const char* field;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"WidgetLogger", "Notice", "text", "Stylesheet"},
        {"Buzzer", "Tx", "level", "expression"},
        {"Buzzer", "Tx", "level", "stylesheet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.label);
        QAutomationProxy* r = record(c.message, c.field);
        ASSERT_TRUE(r->setAutomationType(c.kind));
        QAutomationObject* automation = r->_automation;
        QWidget* editor = nullptr;
        for (const QAutomationObject::Attribute& a : automation->attributes())
            if (a.label == c.label)
                editor = a.widget;
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(automation->setValueof(editor, "color: red"));
        automation->onAccepted();
        stdoutOf([&] { r->exec(); });
        ASSERT_FALSE(automation->isChanged());

        answerDialog(automation, QDialogButtonBox::Cancel);
        bool changed = true;
        EXPECT_EQ(stdoutOf([&] { changed = r->configure(); }), "is Changed 0\n");
        EXPECT_FALSE(changed);
        EXPECT_EQ(automation->valueof(editor), "color: red");

        // An edit cancelled: the accepted text is back, and the edit counted.
        automation->setValueof(editor, "color: blue");
        automation->onRejected();
        EXPECT_EQ(automation->valueof(editor), "color: red");
        EXPECT_TRUE(automation->isChanged());
        r->forgetAutomations();
        flushDeletions();
    }
}

TEST_F(Record, EnableAnnouncesOnlyAChange)
{
    QAutomationProxy* r = record("Tx", "word");
    r->setEnable(true);  // no automation yet: nothing
    EXPECT_FALSE(r->isEnabled());
    ASSERT_TRUE(r->setAutomationType("AutoIncrement"));
    QSignalSpy spy(r->_automation, SIGNAL(enabledChanged()));
    r->setEnable(true);
    r->setEnable(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(r->isEnabled());
    EXPECT_TRUE(r->_automation->isChanged());
    r->exec();
    EXPECT_FALSE(r->_automation->isChanged());
    EXPECT_NE(static_cast<QAutoIncrementObject*>(r->_automation)->engine(), nullptr);
}

// An ICDObject record of the ramp on Tx/<field>.
std::string rampRecord(const char* field, const char* enabled, const char* attributes)
{
    return std::string("<ICDObject enabled='") + enabled + "' field='" + field +
           "' drevik='Bench' message='Tx' type='AutoIncrement'><Attributes>" + attributes +
           "</Attributes></ICDObject>";
}

const char* const kAllRampAttributes = "<Attribute Name='Start'>1</Attribute><Attribute Name='Stop'>9</Attribute>"
                                       "<Attribute Name='Step'>2</Attribute><Attribute Name='Clock cycles'>5</Attribute>";

TEST_F(Record, OnlyTheExactTextTrueEnables)
{
    for (const char* enabled : {"true", "True", "TRUE", "yes"}) {
        ICDUtils::XMLParser parser;
        ASSERT_TRUE(parser.fromstring(rampRecord("spare2", enabled, kAllRampAttributes)));
        QAutomationProxy* r = emptyRecord();
        ASSERT_TRUE(r->unpack(AutomationsDocument::rootOf(parser._doc))) << enabled;
        EXPECT_EQ(r->isEnabled(), std::string(enabled) == "true") << enabled;
        auto* ramp = static_cast<QAutoIncrementObject*>(r->_automation);
        EXPECT_EQ(ramp->cyclesBox()->value(), 5);
        EXPECT_EQ(ramp->engine(), nullptr);  // read, not executed
        r->forgetAutomations();
    }
}

TEST_F(Record, AFailedReadLeavesNothingBehind)
{
    // The ramp is made, then its attributes fail: no "Clock cycles".
    ICDUtils::XMLParser parser;
    ASSERT_TRUE(parser.fromstring(rampRecord(
        "spare1", "true", "<Attribute Name='Start'>1</Attribute><Attribute Name='Stop'>9</Attribute>"
                          "<Attribute Name='Step'>2</Attribute>")));
    QList<QPointer<QAutomationObject>> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<QAutomationObject*>(w))
            before << a;
    QAutomationProxy* r = emptyRecord();
    EXPECT_FALSE(r->unpack(AutomationsDocument::rootOf(parser._doc)));
    EXPECT_EQ(r->_automation, nullptr);
    EXPECT_TRUE(r->previous().isEmpty());
    EXPECT_TRUE(r->automationType().isEmpty());
    int automations = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        automations += qobject_cast<QAutomationObject*>(w) != nullptr;
    EXPECT_EQ(automations, before.size());
    // The kind is on offer again, and a correct record of it now reads.
    EXPECT_EQ(offer("Tx", "spare1"), (QList<QString>{"AutoIncrement", "Counter", "Pulse", "Buzzer", "Marker", "WidgetSelector"}));
    ICDUtils::XMLParser good;
    ASSERT_TRUE(good.fromstring(rampRecord("spare1", "true", kAllRampAttributes)));
    EXPECT_TRUE(emptyRecord()->unpack(AutomationsDocument::rootOf(good._doc)));
}

TEST_F(Record, ForgettingReleasesEveryAutomationOnce)
{
    QAutomationProxy* r = record("Tx", "spare3");
    ASSERT_TRUE(r->setAutomationType("AutoIncrement"));
    QPointer<QAutomationObject> ramp = r->_automation;
    ASSERT_TRUE(r->setAutomationType("Counter"));
    QPointer<QAutomationObject> counter = r->_automation;
    ASSERT_TRUE(r->setAutomationType("AutoIncrement"));  // current and kept at once
    ASSERT_TRUE(r->setAutomationType("Marker"));
    QPointer<QAutomationObject> marker = r->_automation;
    ramp->setAutomationEnabled(true);
    ramp->onExecute();
    EXPECT_TRUE(field("Tx", "spare3")->isReserved());
    EXPECT_EQ(offer("Tx", "spare3"), (QList<QString>{"Buzzer", "WidgetSelector"}));

    r->forgetAutomations();
    EXPECT_EQ(r->_automation, nullptr);
    EXPECT_TRUE(r->previous().isEmpty());
    EXPECT_FALSE(field("Tx", "spare3")->isReserved());  // stopped at once
    EXPECT_EQ(offer("Tx", "spare3"), (QList<QString>{"AutoIncrement", "Counter", "Pulse", "Buzzer", "Marker", "WidgetSelector"}));
    flushDeletions();
    EXPECT_TRUE(ramp.isNull() && counter.isNull() && marker.isNull());
}

TEST_F(Record, DestructionDeletesEveryAutomationItHolds)
{
    auto* r = new QAutomationProxy(iface().handler.get(), message("TxPeriodic"), "level", nullptr);
    ASSERT_TRUE(r->setAutomationType("AutoIncrement"));
    QPointer<QAutomationObject> ramp = r->_automation;
    ASSERT_TRUE(r->setAutomationType("Counter"));
    ASSERT_TRUE(r->setAutomationType("AutoIncrement"));
    QPointer<QAutomationObject> counter = r->previous().at(1);
    delete r;
    flushDeletions();
    EXPECT_TRUE(ramp.isNull());
    EXPECT_TRUE(counter.isNull());
    // Taking the kinds off the factory is the manager's task; done here so
    // the target is free again for other tests.
    for (const char* kind : {"AutoIncrement", "Counter"}) {
        FakeAutomation standIn(kind, true, message("TxPeriodic"), nullptr);
        EXPECT_TRUE(AutomationFactory::getInstance()->remove(message("TxPeriodic"), "level", &standIn));
    }
}

}  // namespace
