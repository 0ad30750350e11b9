// The widget selector: the kinds a field offers, the preview, and the new
// widgets put into the generated form in place of the field's own, bound to
// the field, until taken off.

#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "DecoratorTestSupport.h"
#include "ICDStringMessageField.h"
#include "ICDUiMask.h"
#include "QWidgetSelectorObject.h"
#include "WidgetSelectorProducer.h"

namespace {

using namespace autotest;

QStringList chooserTexts(QComboBox* chooser)
{
    QStringList texts;
    for (int i = 0; i < chooser->count(); ++i)
        texts << chooser->itemText(i);
    return texts;
}

// A field whose widget mask a test chooses.
class MaskedField : public ICDStringMessageField {
public:
    MaskedField(unsigned short mask) : ICDStringMessageField(0, 32, "masked", false) { _supported_ui_mask = mask; }
};

class Selector : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(form.ok);
        speed = form.field("Command", "speed");
        ASSERT_NE(speed, nullptr);
    }
    // A selector on a field, quiet about its own lines.
    std::unique_ptr<QWidgetSelectorObject> selector(ICDGenericMessageField* f, const char* m = "Command")
    {
        return std::make_unique<QWidgetSelectorObject>(form.message(m), f, nullptr);
    }
    // Chooses a kind as the user does, takes it over and applies it.
    void apply(QWidgetSelectorObject* s, const QString& kind, bool enabled = true)
    {
        ASSERT_TRUE(s->setValueof(s->kindChooser(), kind));
        s->onAccepted();
        s->setAutomationEnabled(enabled);
        stdoutOf([&] { s->onExecute(); });
    }
    // Widgets of the form whose name holds `part`, searched in the window.
    QList<QWidget*> named(const QString& part)
    {
        QList<QWidget*> found;
        for (QWidget* w : form.window->findChildren<QWidget*>())
            if (w->objectName().contains(part))
                found << w;
        return found;
    }
    static bool shown(QWidget* w) { return w->isVisible() && w->isEnabled(); }

    BoundForm form;
    ICDGenericMessageField* speed = nullptr;
};

TEST_F(Selector, OffersSelectThenTheKindsOfTheFieldsMaskInTableOrder)
{
    MaskedField entryAndSpin(MASK_ENTRY | MASK_SPINBOXI);
    MaskedField everything(0xFFFF);
    struct Case {
        ICDGenericMessageField* field;
        QStringList texts;
    };
    const std::vector<Case> cases = {
        {&entryAndSpin, {"<select>", "Entry", "SpinBox"}},
        {&everything,
         {"<select>", "Label", "Entry", "SpinBox", "SpinBox ( double )", "Knob", "Slider", "Combobox", "Listbox",
          "Checkbutton", "Radio Button", "Progress Bar", "Text Area"}},
        {form.field("Telemetry", "label"), {"<select>", "Label", "Entry", "Text Area"}},
    };
    for (const Case& c : cases) {
        auto s = selector(c.field);
        EXPECT_EQ(chooserTexts(s->kindChooser()), c.texts) << c.field->getName();
        EXPECT_EQ(s->kindChooser()->itemData(0).toUInt(), 0u);
        EXPECT_EQ(s->kindChooser()->itemData(1).toUInt(), c.field == &entryAndSpin ? 2u : 1u);
        EXPECT_EQ(s->name(), "WidgetSelector");
        EXPECT_EQ(s->attributes().size(), 2);
        EXPECT_EQ(s->attributes()[0].label, "Ui");
        EXPECT_EQ(s->attributes()[1].widget, s->preview());
    }
}

TEST_F(Selector, StoredKindIsSelectedByItsTextAndRejectReturnsToTheAcceptedOne)
{
    auto s = selector(speed);
    EXPECT_EQ(s->valueof(s->kindChooser()), "<select>");
    EXPECT_TRUE(s->setValueof(s->kindChooser(), "Knob"));
    EXPECT_TRUE(s->isChanged());
    EXPECT_EQ(s->valueof(s->kindChooser()), "Knob");
    EXPECT_TRUE(s->setValueof(s->kindChooser(), "Combobox"));  // not offered: unchanged
    EXPECT_EQ(s->valueof(s->kindChooser()), "Knob");
    EXPECT_FALSE(s->setValueof(s->preview(), "Knob"));
    EXPECT_EQ(s->valueof(s->preview()), "");

    s->onAccepted();
    s->setValueof(s->kindChooser(), "Entry");
    s->onRejected();
    EXPECT_EQ(s->valueof(s->kindChooser()), "Knob");
}

TEST_F(Selector, KnobPreviewShowsTheFieldsRangeAndValue)
{
    ASSERT_TRUE(speed->set(std::string("123")));
    auto s = selector(speed);
    QComboBox* chooser = s->kindChooser();
    const int knob = chooser->findText("Knob");
    chooser->setCurrentIndex(knob);
    emit chooser->activated(knob);

    QLayout* layout = s->preview()->layout();
    ASSERT_EQ(layout->count(), 2);
    auto* name = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "speed");
    QWidget* container = layout->itemAt(1)->widget();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->objectName(), "QWidgetSelectorObject__container");
    EXPECT_EQ(container->layout()->count(), 2);
    auto* dial = container->findChild<QDial*>("dummy__knob");
    auto* value = container->findChild<QLabel*>("dummy__label");
    ASSERT_TRUE(dial && value);
    EXPECT_EQ(dial->minimum(), 10);
    EXPECT_EQ(dial->maximum(), 500);
    EXPECT_EQ(dial->value(), 123);
    EXPECT_EQ(value->text(), "123");

    // Choosing again replaces the preview; "<select>" leaves it as it is.
    QPointer<QWidget> before = container;
    const int entry = chooser->findText("Entry");
    emit chooser->activated(entry);
    EXPECT_TRUE(before.isNull());
    ASSERT_EQ(layout->count(), 2);
    EXPECT_NE(s->preview()->findChild<QLineEdit*>("dummy__entry"), nullptr);
    emit chooser->activated(0);
    ASSERT_EQ(layout->count(), 2);
    EXPECT_NE(s->preview()->findChild<QLineEdit*>("dummy__entry"), nullptr);
}

// A field whose range is that of an unsigned 32-bit number; its value is
// the text set.
class Unsigned32Field : public ICDStringMessageField {
public:
    Unsigned32Field() : ICDStringMessageField(0, 128, "count", false)
    {
        _supported_ui_mask = MASK_KNOB | MASK_SLIDER | MASK_PROGRESSBAR;
    }
    double getRangeMin() override { return 0; }
    double getRangeMax() override { return 4294967295.0; }
};

// The widgets take int: a wider range, and a value beyond it, stop at int's
// limits in the preview (no conversion out of range, which would be
// undefined).
TEST_F(Selector, PreviewOfAnUnsigned32BitRangeStaysInRange)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char* kind;
        const char* name;
        const char* value;
        int shown;
    };
    const std::vector<Case> cases = {
        {"Knob", "dummy__knob", "4000", 4000},
        {"Knob", "dummy__knob", "3000000000", kMax},
        {"Slider", "dummy__slider", "4294967295", kMax},
        {"Progress Bar", "dummy__progressBar", "3000000000", kMax},
        {"Progress Bar", "dummy__progressBar", "17", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        Unsigned32Field field;
        ASSERT_TRUE(field.set(std::string(c.value)));
        auto s = selector(&field);
        const int index = s->kindChooser()->findText(c.kind);
        ASSERT_GT(index, 0);
        emit s->kindChooser()->activated(index);
        QWidget* shown = s->preview()->findChild<QWidget*>(c.name);
        ASSERT_NE(shown, nullptr);
        int min = -1, max = -1, value = -1;
        if (auto* slider = qobject_cast<QAbstractSlider*>(shown)) {
            min = slider->minimum(), max = slider->maximum(), value = slider->value();
        } else if (auto* bar = qobject_cast<QProgressBar*>(shown)) {
            min = bar->minimum(), max = bar->maximum(), value = bar->value();
        }
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, kMax);
        EXPECT_EQ(value, c.shown);
    }
}

TEST_F(Selector, ListboxIsFilledForThePreviewAndLeftToTheBinderInTheForm)
{
    ICDGenericMessageField* mode = form.field("Command", "mode");
    ASSERT_TRUE(mode->set(std::string("slow")));
    auto s = selector(mode);
    const int listbox = s->kindChooser()->findText("Listbox");
    ASSERT_GE(listbox, 0);
    emit s->kindChooser()->activated(listbox);
    auto* preview = s->preview()->findChild<QListWidget*>("dummy__listBox");
    ASSERT_NE(preview, nullptr);
    QStringList entries;
    for (const std::string& e : mode->getAll())
        entries << QString::fromStdString(e);
    ASSERT_EQ(entries.size(), 3);
    QStringList rows;
    for (int i = 0; i < preview->count(); ++i)
        rows << preview->item(i)->text();
    EXPECT_EQ(rows, entries);
    EXPECT_EQ(preview->currentRow(), entries.indexOf("slow"));

    QWidget parent;
    std::unique_ptr<QWidget> built(s->newWidgetFromIndex(listbox, "x", &parent));
    ASSERT_NE(built, nullptr);
    auto* inForm = built->findChild<QListWidget*>("x__listBox");
    ASSERT_NE(inForm, nullptr);
    EXPECT_EQ(inForm->count(), 0);

    // Applied, the binder fills it and selects the value.
    apply(s.get(), "Listbox");
    const QList<QWidget*> lists = named("__NEW____listBox");
    ASSERT_FALSE(lists.isEmpty());
    auto* list = qobject_cast<QListWidget*>(lists.front());
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentItem()->text(), "slow");
}

TEST_F(Selector, EntryTakesThePlaceOfEveryFieldWidgetBoundToTheField)
{
    ASSERT_TRUE(speed->set(std::string("42")));
    const QList<QWidget*> own = form.formWidgets(speed);
    ASSERT_FALSE(own.isEmpty());
    auto s = selector(speed);
    apply(s.get(), "Entry");
    ASSERT_TRUE(s->isApplied());

    const QList<QWidget*> entries = named(s->prefix() + "__NEW____entry");
    ASSERT_EQ(entries.size(), own.size());
    for (QWidget* w : own) {
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(w->isEnabled());
        EXPECT_EQ(w->parentWidget()->layout()->indexOf(w), -1);
    }
    auto* edit = qobject_cast<QLineEdit*>(entries.front());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->parentWidget()->objectName(), "QWidgetSelectorObject__container");
    EXPECT_EQ(edit->text(), "42");

    // Bound: an edit becomes the field's pending value when it ends.
    edit->clear();
    QTest::keyClicks(edit, "77");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(speed->get(), "77");
    EXPECT_TRUE(speed->hasPendingChanges());

    // A refresh shows the field's value in the new widget.
    ASSERT_TRUE(speed->set(std::string("300")));
    form.handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    ASSERT_TRUE(form.delivered());
    EXPECT_TRUE(waitFor([&] { return edit->text() == "300"; }, 20000)) << edit->text().toStdString();
}

TEST_F(Selector, ApplyingAgainOrDisabledOrWithSelectKeepsAtMostOneSet)
{
    const QList<QWidget*> own = form.formWidgets(speed);
    ASSERT_FALSE(own.isEmpty());
    auto s = selector(speed);
    apply(s.get(), "SpinBox");
    QPointer<QWidget> first = named("__NEW____spinbox").value(0);
    ASSERT_FALSE(first.isNull());

    // Twice in a row: one set, the first one gone.
    apply(s.get(), "SpinBox");
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(named("__NEW__").size(), own.size());
    EXPECT_EQ(form.binders(speed).size(), 2) << "the form's binder and the selector's";

    // "<select>": the field's widgets are hidden and disabled, nothing made.
    apply(s.get(), "<select>");
    EXPECT_TRUE(named("__NEW__").isEmpty());
    EXPECT_TRUE(named("QWidgetSelectorObject__container").isEmpty());
    for (QWidget* w : own)
        EXPECT_FALSE(w->isVisible() || w->isEnabled());

    // Disabled: only taken off.
    apply(s.get(), "Entry", false);
    EXPECT_FALSE(s->isApplied());
    EXPECT_TRUE(named("__NEW__").isEmpty());
    for (QWidget* w : own)
        EXPECT_TRUE(shown(w));
    EXPECT_EQ(form.binders(speed).size(), 1);
}

// A record of the file whose kind the field does not offer ("Slider" on a
// double field) or writes in another case: run enabled, it leaves the
// field's own widgets visible, enabled and showing its values, and hides
// nothing. Applied in its dialog, it takes the kind the dialog shows.
TEST_F(Selector, AKindTheFieldDoesNotOfferLeavesTheFieldsWidgetsAsTheyAre)
{
    ICDGenericMessageField* lat = form.field("Command", "lat");
    const QList<QWidget*> own = form.formWidgets(lat);
    ASSERT_FALSE(own.isEmpty());
    for (const char* kind : {"Slider", "spinbox ( double )"}) {
        SCOPED_TRACE(kind);
        auto s = selector(lat);
        ASSERT_TRUE(unpackRecord(s.get(), std::string("<Attribute Name=\"Ui\">") + kind + "</Attribute>"));
        s->setAutomationEnabled(true);
        ::testing::internal::CaptureStderr();
        stdoutOf([&] {
            s->onAccepted();
            s->onExecute();
        });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(s->isApplied());
        EXPECT_TRUE(named("__NEW__").isEmpty());
        for (QWidget* w : own)
            EXPECT_TRUE(shown(w)) << w->objectName().toStdString();

        // A value refreshed into the form is shown by the field's own widget.
        ASSERT_TRUE(lat->set(std::string(*kind == 'S' ? "12.5" : "-7.25")));
        form.handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        ASSERT_TRUE(form.delivered());
        auto* box = qobject_cast<QDoubleSpinBox*>(own.value(0));
        ASSERT_NE(box, nullptr) << own.value(0)->metaObject()->className();
        EXPECT_TRUE(waitFor([&] { return box->value() == (*kind == 'S' ? 12.5 : -7.25); }, 20000))
            << box->value();
    }

    // The dialog applied with "Entry": the file's kind is past, the entry
    // takes the field's place.
    auto s = selector(lat);
    ASSERT_TRUE(unpackRecord(s.get(), "<Attribute Name=\"Ui\">Slider</Attribute>"));
    s->setValueof(s->kindChooser(), "Entry");
    s->setAutomationEnabled(true);
    stdoutOf([&] {
        s->accept();
        s->onExecute();
    });
    EXPECT_TRUE(s->valuesNotTaken().isEmpty());
    EXPECT_TRUE(s->isApplied());
    EXPECT_EQ(named("__NEW____entry").size(), own.size());
}

TEST_F(Selector, TakingOffBringsTheFieldsWidgetsBackAndLeavesNothingMade)
{
    const QList<QWidget*> own = form.formWidgets(speed);
    auto s = selector(speed);
    apply(s.get(), "Knob");
    QList<QPointer<QWidget>> made;
    for (QWidget* w : named("__NEW__"))
        made << w;
    for (QWidget* w : named("QWidgetSelectorObject__container"))
        made << w;
    ASSERT_EQ(made.size(), 3 * own.size()) << "dial, value label, container";

    s->restore();
    EXPECT_FALSE(s->isApplied());
    for (const QPointer<QWidget>& w : made)
        EXPECT_TRUE(w.isNull());
    for (QWidget* w : own) {
        EXPECT_TRUE(shown(w));
        EXPECT_GE(w->parentWidget()->layout()->indexOf(w), 0);
    }
    EXPECT_EQ(form.binders(speed).size(), 1);

    // Destroying an applied selector takes it off too; after the form is
    // gone, nothing is touched.
    apply(s.get(), "Entry");
    EXPECT_FALSE(named("__NEW__").isEmpty());
    stdoutOf([&] { s.reset(); });
    EXPECT_TRUE(named("__NEW__").isEmpty());
    auto late = selector(speed);
    apply(late.get(), "Entry");
    form.window.reset();
    stdoutOf([&] { late.reset(); });
}

TEST_F(Selector, ProducerOffersEveryFieldOfTheMessage)
{
    ICDMessage* command = form.message("Command");
    EXPECT_TRUE(_widgetselectorProducer.isDecorator());
    EXPECT_TRUE(_widgetselectorProducer.isValid(command, "speed"));
    EXPECT_FALSE(_widgetselectorProducer.isValid(command, "absent"));
    EXPECT_FALSE(_widgetselectorProducer.isValid(command, ""));
    EXPECT_FALSE(_widgetselectorProducer.isValid(nullptr, "speed"));
    std::unique_ptr<QAutomationObject> made(_widgetselectorProducer.make_new(form.handler.get(), command, speed, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "WidgetSelector");
    EXPECT_EQ(_widgetselectorProducer.make_new(form.handler.get(), command, nullptr, nullptr), nullptr);
    stdoutOf([&] { made.reset(); });
}

// The double spin box a selector makes shows the field's own text of its
// value, as the form's own spin boxes do, in the form and in the preview.
TEST_F(Selector, TheDoubleSpinBoxShowsTheFieldsOwnText)
{
    struct Case {
        const char* field;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"speed", "100"}, {"speed", "500"}, {"lat", "0.25"}, {"lat", "-45.5"}, {"lon", "12.345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        ICDGenericMessageField* f = form.field("Command", c.field);
        ASSERT_TRUE(f->set(std::string(c.value)));
        auto s = selector(f);
        apply(s.get(), "SpinBox ( double )");
        const QList<QWidget*> boxes = named(s->prefix() + "__NEW____spinboxd");
        ASSERT_FALSE(boxes.isEmpty());
        for (QWidget* w : boxes) {
            auto* spin = qobject_cast<QDoubleSpinBox*>(w);
            ASSERT_NE(spin, nullptr);
            EXPECT_EQ(spin->text().toStdString(), f->get());
        }
        const int kind = s->kindChooser()->findText("SpinBox ( double )");
        emit s->kindChooser()->activated(kind);  // the user's choice shows the preview
        auto* preview = s->preview()->findChild<QDoubleSpinBox*>("dummy__spinboxd");
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->text().toStdString(), f->get());
    }
}

}  // namespace
