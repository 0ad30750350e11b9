// The refresh of a bound form through its handler: a tick reaches only the
// fields that changed, and the form shows exactly what a tick reaching every
// field shows.
//
// Two interfaces are built alike and their default forms loaded and bound.
// In the reference, every field also carries an object that takes every
// event, so every tick reaches every field binder there, as every tick once
// did everywhere. Both go through the same steps; after each tick both forms
// must show the same thing in every widget.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Fence.h"
#include "FormTestSupport.h"
#include "ICDEvents.h"
#include "QICDNumericMessageField.h"
#include "QICDObjectHandler.h"

using namespace formtest;

namespace {

// A numeric field whose text carries more than its value. Like the fields
// plug-ins make, it keeps the delivery of its bases, but shows more than
// what they mark.
class Relabelled : public QICDNumericMessageField<int> {
public:
    explicit Relabelled(unsigned int start)
        : QICDNumericMessageField<int>(start, 16, "relabelled", 0, 100, 1, 0, false)
    {
        // typeid names this very class, not QICDNumericMessageField<int>, so the call speaks for
        // the override of get() below as well.
        deliversLikeItsBases(typeid(Relabelled));
    }
    // Appends the tag to the base's text, so a value of 3 reads "3 A". Assigning tag changes what
    // get() returns without passing through set(), which is how a step alters the text while the
    // value stays put.
    std::string get() override { return QICDNumericMessageField<int>::get() + tag; }
    std::string tag = " A";
};

// A numeric field whose range state moves without its value.
class Ranged : public QICDNumericMessageField<int> {
public:
    explicit Ranged(unsigned int start) : QICDNumericMessageField<int>(start, 16, "ranged", 0, 100, 1, 0, false)
    {
        deliversLikeItsBases(typeid(Ranged));
    }
    // Answers from the flag alone and ignores the value: 3 lies within 0 to 100, yet counts as out
    // of range while inRange is false.
    bool isInRange() override { return inRange; }
    bool inRange = true;
};

// Takes every event: a field carrying it is reached by every tick.
class EveryEvent : public ICDUiObject {};

// Serves only as the identity a reservation is made under; the steps reserve and release field s
// with the same object.
class Holder : public ICDUiObject {};

// One interface with its form, bound as the main window binds it.
struct Bench {
    // Builds messages and fields first, then registers the observers, and makes the binder last,
    // so that the form is set up and connected over the complete set of fields.
    explicit Bench(bool everyTick)
    {
        ICDMessage* command = build.message(1, "command", false, 256);
        ICDMessage* status = build.message(2, "status", true, 32);
        s = build.field(command, FieldSpec("short", 16, "s", "entry"));
        d = build.field(command, FieldSpec("double", 16, "d", "spinbox"));
        mode = build.field(command, FieldSpec("enum", 8, "mode", "", "", false, "", {{"A", 1}, {"B", 2}, {"C", 3}}));
        flag = build.field(command, FieldSpec("boolean", 1, "flag", "checkbox"));
        name = build.field(command, FieldSpec("string", 32, "name"));
        knob = build.field(command, FieldSpec("ushort", 16, "knob", "slider"));
        // The two custom fields adjoin: 16 bits from 120 and 16 from 136, ending at 152, inside
        // the 256 of the command message.
        relabelled = new Relabelled(120);
        ranged = new Ranged(136);
        // The casts give both elements one type; a braced list of a Relabelled* and a Ranged*
        // would leave the loop without a deducible element type.
        for (ICDGenericMessageField* custom : {static_cast<ICDGenericMessageField*>(relabelled),
                                               static_cast<ICDGenericMessageField*>(ranged)}) {
            // Joins the builder's list before the everyTick loop below runs over it, so the custom
            // fields get a forcing object too.
            build.fields.emplace_back(custom);
            custom->setType("int");
            custom->setPreferredUiRapresentation("entry");  // shows the whole text
            EXPECT_TRUE(command->addMessageField(custom));
        }
        // level and temp, 16 bits each, fill the 32 bits of the status message, which is why
        // receive() is given four bytes.
        level = build.field(status, FieldSpec("ushort", 16, "level", "", "", true));
        temp = build.field(status, FieldSpec("short", 16, "temp", "progressbar", "", true));
        build.handler->registerUiObject(&fence);
        if (everyTick)
            for (auto& field : build.fields) {
                // One object per field, pushed in list order: forcing[i] belongs to
                // build.fields[i]. The destructor relies on this pairing, so no field may be
                // inserted ahead of these afterwards.
                forcing.push_back(std::make_unique<EveryEvent>());
                field->registerUiObject(forcing.back().get());
            }
        binder = std::make_unique<QICDObjectHandler>(build.handler.get(), nullptr);
        // The temporary folder is new and belongs to this bench, so no form saved by an earlier
        // run or by the other bench is found there.
        binder->uiFile = folder.filePath("form.ui");
        EXPECT_TRUE(binder->setupUi(&window));
        EXPECT_TRUE(binder->connectUi());
    }
    ~Bench()
    {
        // Ends the binder while window, fields and dispatcher all still exist. Left to member
        // destruction it would go only after the body, when the dispatcher has been stopped.
        binder.reset();
        // fence and forcing are declared after build and so are destroyed before it; they must be
        // unregistered here, or the handler and the fields would outlive objects still registered
        // with them.
        build.handler->unregisterUiObject(&fence);
        // Runs zero times in the tracked bench, where forcing is empty.
        for (std::size_t i = 0; i < forcing.size(); ++i)
            build.fields[i]->unregisterUiObject(forcing[i].get());
        build.handler->stopDispatcher();
    }

    void send(unsigned int event) { build.handler->sendICDEvent(event); }
    // Sends a fence event behind whatever was sent before and waits up to 30 seconds for it to
    // come through. The wait keeps this thread's Qt events turning.
    void drain()
    {
        // Read before sending: were the count taken afterwards, the fence might already have
        // passed and the wait would look for a second one that never comes.
        const int before = fence.passed;
        send(Fence::kEvent);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fence.passed > before; }, 30000));
    }
    void receive(std::vector<unsigned char> bytes)
    {
        ASSERT_TRUE(build.handler->OnMessageReceive(2, bytes.data(), static_cast<unsigned short>(bytes.size())));
    }
    // Returns the first widget in tree order whose name contains the part, so the part must be
    // specific enough to single one out. With no match it records a failure and returns null.
    QWidget* widget(const QString& part) const
    {
        for (QWidget* w : binder->getUi()->findChildren<QWidget*>())
            if (w->objectName().contains(part))
                return w;
        ADD_FAILURE() << "no widget named with " << part.toStdString();
        return nullptr;
    }

    // What every widget of a field shows, in the order of the widget tree.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> all;
        for (QWidget* w : binder->getUi()->findChildren<QWidget*>()) {
            // Message frames are left out, but disabling one still shows: isEnabled() is false for
            // a widget whose ancestor is disabled, so the fields inside turn from "on" to "off".
            if (!w->objectName().contains("___FIELDTAG___"))
                continue;
            // A property the widget was never given reads as an empty string, so a missing inRange
            // differs from one that is "false".
            QString state = w->objectName() + (w->isEnabled() ? " on " : " off ") + w->styleSheet() + " | " +
                            w->property("inRange").toString() + w->property("isReserved").toString() + " | ";
            // Casting to the abstract bases covers their subclasses: QAbstractSpinBox takes both
            // integer and double spin boxes. A widget of no listed class adds just the common part
            // above.
            if (auto* label = qobject_cast<QLabel*>(w))
                state += label->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                state += edit->text() + (edit->isReadOnly() ? " ro" : " rw");
            else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
                state += spin->text() + (spin->isReadOnly() ? " ro" : " rw");
            else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
                state += QString::number(slider->value());
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                state += QString::number(combo->currentIndex()) + " " + combo->currentText() +
                         (combo->isEditable() ? " editable" : "");
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                state += button->isChecked() ? "checked" : "unchecked";
            else if (auto* bar = qobject_cast<QProgressBar*>(w))
                state += QString::number(bar->value());
            else if (auto* area = qobject_cast<QPlainTextEdit*>(w))
                state += area->toPlainText();
            all.push_back(state.toStdString());
        }
        return all;
    }

    QApplication& application = app();  // before the widgets below
    InterfaceBuilder build{"twin"};
    ICDGenericMessageField *s, *d, *mode, *flag, *name, *knob, *level, *temp;
    Relabelled* relabelled;
    Ranged* ranged;
    Fence fence;
    Holder holder;
    std::vector<std::unique_ptr<EveryEvent>> forcing;
    QTemporaryDir folder;
    // Declared after application because members are built in declaration order and a QWidget
    // needs a QApplication to exist.
    QWidget window;
    std::unique_ptr<QICDObjectHandler> binder;
};

// One action, run on each bench in turn. Steps build on the state the previous ones left, so
// moving or removing one changes what the later ones test.
struct Step {
    const char* what;
    std::function<void(Bench&)> act;
    bool tick = true;  // false: the next step's changes come before the same tick
};

}  // namespace

TEST(HandlerRefresh, AFormShowsWhatARefreshOfEveryFieldShows)
{
    Bench tracked(false), reference(true);
    // Takes a pointer to a Bench member rather than a field, so one step can address the same
    // field in either bench.
    auto set = [](ICDGenericMessageField* Bench::*field, const char* text) {
        return [field, text](Bench& b) { ASSERT_TRUE((b.*field)->set(std::string(text))) << text; };
    };
    auto edit = [](const char* part, const char* text) {
        return [part, text](Bench& b) {
            auto* line = qobject_cast<QLineEdit*>(b.widget(part));
            ASSERT_NE(line, nullptr);
            // Selecting everything makes the first key replace the old text. No Return follows, so
            // the edit is left without one when the tick comes.
            line->selectAll();
            QTest::keyClicks(line, text);
        };
    };
    const QString commandFrame = "command___MESSAGETAG___";
    const std::vector<Step> steps{
        {"first refresh", [](Bench&) {}},
        {"bus started", [](Bench& b) { b.send(ICD_EVENT_ONBUSSTARTED); }},
        {"values set", [&](Bench& b) {
             set(&Bench::s, "5")(b);
             set(&Bench::d, "0.5")(b);
             set(&Bench::mode, "B")(b);
             set(&Bench::flag, "true")(b);
             set(&Bench::name, "ab")(b);
             set(&Bench::knob, "7")(b);
         }},
        {"values back", [&](Bench& b) {
             set(&Bench::s, "0")(b);
             set(&Bench::d, "0")(b);
             set(&Bench::mode, "A")(b);
             set(&Bench::flag, "false")(b);
             set(&Bench::name, "")(b);
         }},
        {"values forth again", [&](Bench& b) {
             set(&Bench::s, "5")(b);
             set(&Bench::mode, "B")(b);
         }},
        {"changed ...", set(&Bench::s, "6"), false},
        {"... and restored within one tick", set(&Bench::s, "5")},
        {"received", [](Bench& b) { b.receive({3, 0, 2, 0}); }},
        {"received the same again", [](Bench& b) { b.receive({3, 0, 2, 0}); }},
        {"received other values", [](Bench& b) { b.receive({4, 0, 9, 0}); }},
        {"received the first values back", [](Bench& b) { b.receive({3, 0, 2, 0}); }},
        {"out of range", set(&Bench::s, "50")},
        {"in range again", set(&Bench::s, "5")},
        {"reserved, value unchanged", [](Bench& b) { ASSERT_TRUE(b.s->setReservationTo(&b.holder)); }},
        {"set while reserved", set(&Bench::s, "8")},
        {"released, value unchanged", [](Bench& b) { ASSERT_TRUE(b.s->releaseReservationTo(&b.holder)); }},
        {"reserved and released within one tick", [](Bench& b) {
             // Both calls precede the tick, so the refresh finds the field unreserved, just as the
             // previous one did.
             ASSERT_TRUE(b.s->setReservationTo(&b.holder));
             ASSERT_TRUE(b.s->releaseReservationTo(&b.holder));
         }},
        {"text changed without the value", [](Bench& b) { b.relabelled->tag = " B"; }},
        {"out of range without a value change", [](Bench& b) { b.ranged->inRange = false; }},
        {"a new value out of range", [](Bench& b) { ASSERT_TRUE(b.ranged->set(3)); }},
        {"back in range without a value change", [](Bench& b) { b.ranged->inRange = true; }},
        {"frame disabled", [&](Bench& b) { b.widget(commandFrame)->setEnabled(false); }},
        {"value changed while disabled", set(&Bench::s, "9")},
        {"frame enabled again", [&](Bench& b) { b.widget(commandFrame)->setEnabled(true); }},
        {"edited in its line edit", edit("_1_s___FIELDTAG___numeric", "4")},
        {"bus stopped", [](Bench& b) { b.send(ICD_EVENT_ONBUSSTOPPED); }},
        {"values changed while stopped", [&](Bench& b) {
             set(&Bench::s, "2")(b);
             set(&Bench::mode, "C")(b);
             b.receive({5, 0, 1, 0});
         }},
        {"bus started again", [](Bench& b) { b.send(ICD_EVENT_ONBUSSTARTED); }},
        {"nothing changed", [](Bench&) {}},
    };

    // Taken before any tick, so the first refresh counts as a change if it moves anything.
    std::vector<std::string> before = tracked.shown();
    int changes = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both benches take the step before either gets its tick.
        for (Bench* bench : {&tracked, &reference})
            step.act(*bench);
        // Skips tick and comparison alike. Field s goes from 5 to 6 here and back to 5 in the next
        // step, so the one tick that follows sees the value already shown.
        if (!step.tick)
            continue;
        for (Bench* bench : {&tracked, &reference}) {
            bench->send(ICD_EVENT_UPDATEUI);
            bench->drain();
        }
        // Runs the widget work waiting on this thread; the further turns pick up events that
        // earlier turns posted.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const std::vector<std::string> now = tracked.shown();
        // Stops at the first difference, since every later step would start from forms that
        // already disagree.
        ASSERT_EQ(now, reference.shown());
        // Adds at most 1 per compared step. Of the 29 steps 28 are compared, and at least 16 must
        // change the form, so two forms that agree by never moving do not pass.
        changes += now != before;
        before = now;
    }
    // The steps moved what the forms show, and not only once.
    EXPECT_GT(changes, 15);
}
