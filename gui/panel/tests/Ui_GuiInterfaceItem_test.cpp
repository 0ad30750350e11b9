// The control panel's form: every object with its class, texts and settings,
// the layout order, the error LED pages, and LEDs that the mouse cannot
// change.

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "QLedButton.h"
#include "Ui_GuiInterfaceItem.h"

namespace {

// A fresh form is built for each test, so a test that shows the form, moves the focus or sends
// events leaves nothing behind for the next. Only the application object is shared.
struct FormFixture : ::testing::Test {
    FormFixture() : app(paneltest::app()) { ui.setupUi(&form); }
    // Members are initialised in the order they are declared, so this must stay above `form`: the
    // application object has to exist before the first QWidget is constructed. `setupUi` then runs
    // in the constructor's body, when both are ready.
    QApplication& app;
    QWidget form;
    Ui_GuiInterfaceItem ui;
};

// Tries the classes one after another. No object fits two of them, so the order of the casts does
// not affect the result.
QString textOf(QObject* o)
{
    if (auto* a = qobject_cast<QAction*>(o))
        return a->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(o))
        return l->text();
    // A marker rather than an empty string: a row that expects "" on an object without a text,
    // such as a frame or spin box, fails instead of passing by accident. Such rows carry nullptr.
    return QStringLiteral("<none>");
}

QString toolTipOf(QObject* o)
{
    if (auto* a = qobject_cast<QAction*>(o))
        return a->toolTip();
    // Here the object must be a widget. A row for a layout or button group would therefore need
    // nullptr as its tool tip, so that this function is not called for it.
    return qobject_cast<QWidget*>(o)->toolTip();
}

// nullptr and "" mean different things in the last two members: nullptr skips the check, while ""
// demands that the text or tip is empty.
struct Row {
    const char* name;
    const char* className;
    const char* text;     // nullptr: not checked
    const char* toolTip;  // nullptr: not checked
};

// Texts and tips are compared character by character, markup and line breaks included, so a change
// of wording in the form needs the same change here. Widgets without a tip are listed with "", so
// a tip added to one of them fails the test.
const Row kRows[] = {
    {"actionLog2", "QAction", "Log Changes Only", "Log Changes Only"},
    {"actionLog3", "QAction", "Log Continuosly", "Log Continuosly"},  // an action's tip defaults to its text
    {"actionBusStart", "QAction", "BusStart", "Start the Bus"},
    {"actionBusStop", "QAction", "BusStop", "Stop the bus"},
    {"actionBusConfigure", "QAction", "BusConfigure", "BusConfigure"},
    {"actionCommitChanges", "QAction", "Commit Changes", "Commit All Changes made synchronoulsy"},
    {"actionRevertChanges", "QAction", "Revert Changes", "Revert all changes made"},
    {"actionLog1", "QAction", "Log Error Only", "Log Error Only"},
    {"widget_busctrl", "QWidget", nullptr, ""},
    {"play_toolButton", "QToolButton", "...", ""},
    {"stop_toolButton", "QToolButton", "...", ""},
    {"config_toolButton", "QToolButton", "...", ""},
    {"line_5", "QFrame", nullptr, ""},
    {"status_toolButton", "QLedButton", "", "Bus Status"},
    {"line_2", "QFrame", nullptr, ""},
    {"label", "QLabel", "Tx", ""},
    {"msgSent", "QSpinBox", nullptr, ""},
    {"label_2", "QLabel", "Rx", ""},
    {"msgRcv", "QSpinBox", nullptr, ""},
    {"label_3", "QLabel", "Err", ""},
    {"msgErr", "QSpinBox", nullptr, ""},
    {"err_stackedWidget", "QStackedWidget", nullptr, ""},
    {"no_error_page", "QWidget", nullptr, ""},
    {"noerror_ledButton", "QLedButton", "...", "Bus Error Signal"},
    {"low_error_page", "QWidget", nullptr, ""},
    {"lowerror_ledButton", "QLedButton", "...", "Bus Error Signal"},
    {"hierror_page", "QWidget", nullptr, ""},
    {"high_error_ledButton", "QLedButton", "...", "Bus Error Signal"},
    {"line_3", "QFrame", nullptr, ""},
    {"error_inject_toolButton", "QToolButton", "...",
     "<html><head/><body><p>Inject Bus Protocol Error </p></body></html>"},
    {"line", "QFrame", nullptr, ""},
    {"log_toolIcon", "QLedButton", "", ""},
    {"log_chooseDir", "QToolButton", "", ""},
    {"log_toolButton", "QToolButton", "logger", ""},
    {"widget_icd", "QWidget", nullptr, ""},
    {"widget_commitrevert", "QWidget", nullptr, ""},
    {"label_5", "QLabel", "Resend/Refresh Msg", ""},
    {"send_async_toolButton", "QToolButton", "...",
     "<html><head/><body><p>send selected aperiodic message (last committed values) asynchronously</p></body></html>"},
    {"line_4", "QFrame", nullptr, ""},
    {"commit_toolButton", "QToolButton", "...", ""},
    {"revert_toolButton", "QToolButton", "...", ""},
    {"commit_onthefly_checkBox", "QCheckBox", "Commit On the Fly",
     "Enabled: all fields changes are sent synchronously\nDisabled: each field change is sent immediately"},
    {"widget_errors", "QWidget", nullptr, ""},
    {"bus_err_cb", "QComboBox", nullptr, ""},
    {"bus_errors_export_tb", "QToolButton", "...", "Save bus errors log to file"},
    {"bus_error_clear_tb", "QToolButton", "...", ""},
};

// Looks the objects up by object name instead of through the members of `ui`, because the names
// themselves are under test: `PanelFixture::child` finds its widgets in the same way.
TEST_F(FormFixture, EveryObjectHasItsNameClassTextAndToolTip)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        QObject* o = form.findChild<QObject*>(QString::fromLatin1(row.name));
        // Ends the test at the first missing object, since the checks below dereference it. The
        // trace above names the row.
        ASSERT_NE(o, nullptr);
        // QLedButton has no meta-object of its own: it is told apart by type.
        if (std::string(row.className) == "QLedButton") {
            EXPECT_NE(dynamic_cast<QLedButton*>(o), nullptr);
        } else {
            // `className()` gives the object's own class, not a base, so a widget replaced by a
            // subclass with its own meta-object fails here even though it would still cast to the
            // expected type.
            EXPECT_STREQ(o->metaObject()->className(), row.className);
        }
        if (row.text) {
            EXPECT_EQ(textOf(o), QString::fromUtf8(row.text));
        }
        if (row.toolTip) {
            EXPECT_EQ(toolTipOf(o), QString::fromUtf8(row.toolTip));
        }
    }
    EXPECT_EQ(form.objectName(), "GuiInterfaceItem");
    EXPECT_EQ(form.windowTitle(), "Form");
    // The form is not shown in this test, so this is still the size that `setupUi` gave it.
    EXPECT_EQ(form.size(), QSize(803, 579));
    EXPECT_EQ(ui.widget_busctrl->accessibleName(), "ToolBar");
    EXPECT_EQ(ui.widget_commitrevert->accessibleName(), "BottomBar");
}

TEST_F(FormFixture, CheckableAndEnabledStates)
{
    struct State {
        // Actions and buttons have no closer common base than QObject, so the loop below casts
        // back to find which of the two it has.
        QObject* object;
        bool checkable, enabled;
    };
    // Three entries cannot be checked: the commit and revert actions and the send button. One
    // starts disabled: the error injection button.
    const State states[] = {
        {ui.actionLog1, true, true},          {ui.actionLog2, true, true},
        {ui.actionLog3, true, true},          {ui.actionBusStart, true, true},
        {ui.actionBusStop, true, true},       {ui.actionBusConfigure, true, true},
        {ui.actionCommitChanges, false, true}, {ui.actionRevertChanges, false, true},
        {ui.play_toolButton, true, true},     {ui.stop_toolButton, true, true},
        {ui.config_toolButton, true, true},   {ui.status_toolButton, true, true},
        {ui.error_inject_toolButton, true, false}, {ui.log_toolIcon, true, true},
        {ui.log_toolButton, true, true},      {ui.send_async_toolButton, false, true},
        {ui.noerror_ledButton, true, true},   {ui.lowerror_ledButton, true, true},
        {ui.high_error_ledButton, true, true},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.object->objectName().toStdString());
        if (auto* a = qobject_cast<QAction*>(s.object)) {
            EXPECT_EQ(a->isCheckable(), s.checkable);
            EXPECT_FALSE(a->isChecked());
            EXPECT_EQ(a->isEnabled(), s.enabled);
        } else {
            // Whatever is not an action in the table must be a button, as the result of the cast
            // is used directly.
            auto* b = qobject_cast<QAbstractButton*>(s.object);
            EXPECT_EQ(b->isCheckable(), s.checkable);
            EXPECT_FALSE(b->isChecked());
            // A widget also counts as disabled when one of its parents is, so an expected true
            // covers the bar or page around the button as well.
            EXPECT_EQ(b->isEnabled(), s.enabled);
        }
    }
    EXPECT_FALSE(ui.commit_onthefly_checkBox->isChecked());
    // In this mode the arrow beside the button opens the menu, while a click on the button itself
    // is still an ordinary click. The end-to-end test relies on that when it starts and stops the
    // log by clicking `log_toolButton`.
    EXPECT_EQ(ui.error_inject_toolButton->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(ui.log_toolButton->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(ui.send_async_toolButton->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(ui.status_toolButton->styleSheet(), "border-style: flat");
    EXPECT_EQ(ui.log_toolIcon->styleSheet(), "border-style: flat;\nmargin: 0px;\npadding: 0px;");
    EXPECT_EQ(ui.log_chooseDir->maximumSize(), QSize(28, 28));
}

// Read-only keeps the user from typing or stepping, but the program can still call `setValue`,
// which holds a larger value at the maximum: 1000000 in `msgSent` would show as 999999.
TEST_F(FormFixture, CountersAreReadOnlyBoxesWithTheirMaxima)
{
    const std::pair<QSpinBox*, int> counters[] = {
        {ui.msgSent, 999999}, {ui.msgRcv, 1000000000}, {ui.msgErr, 999999}};
    for (auto [box, maximum] : counters) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_EQ(box->maximum(), maximum);
        EXPECT_EQ(box->minimum(), 0);
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_TRUE(box->wrapping());
        EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        // Read by property name. A name the box does not know would give an invalid variant, hence
        // false, and fail.
        EXPECT_TRUE(box->property("showGroupSeparator").toBool());
        EXPECT_EQ(box->displayIntegerBase(), 10);
    }
    // Once 20 entries are in the list, one added at the end is ignored, whereas one inserted at
    // the front pushes out the last.
    EXPECT_EQ(ui.bus_err_cb->maxCount(), 20);
    EXPECT_EQ(ui.bus_err_cb->maxVisibleItems(), 10);
    EXPECT_EQ(ui.bus_err_cb->insertPolicy(), QComboBox::InsertAtBottom);
    // This setting concerns text that a user enters into an editable box; `addItem` accepts
    // repeated entries either way.
    EXPECT_TRUE(ui.bus_err_cb->duplicatesEnabled());
}

TEST_F(FormFixture, LayoutOrderStretchGroupAndErrorPages)
{
    // The count is asserted first because `itemAt` returns null past the end, and the loop
    // dereferences its result.
    ASSERT_EQ(ui.verticalLayout->count(), 4);
    const QWidget* bars[] = {ui.widget_busctrl, ui.widget_icd, ui.widget_commitrevert, ui.widget_errors};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ui.verticalLayout->itemAt(i)->widget(), bars[i]);
        // Only the second bar, `widget_icd`, has a stretch factor, so spare height goes to it
        // while the other three have 0.
        EXPECT_EQ(ui.verticalLayout->stretch(i), i == 1 ? 3 : 0);
    }

    // The bus bar from left to right (spacer as null).
    const QWidget* busBar[] = {ui.play_toolButton, ui.stop_toolButton, ui.config_toolButton, ui.line_5,
                               ui.status_toolButton, ui.line_2, ui.label, ui.msgSent, ui.label_2,
                               ui.msgRcv, ui.label_3, ui.msgErr, ui.err_stackedWidget, ui.line_3,
                               ui.error_inject_toolButton, nullptr, ui.line, ui.log_toolIcon,
                               ui.log_chooseDir, ui.log_toolButton};
    // A spacer item has no widget, so its `widget()` is null and matches the nullptr at index 15.
    // The count must equal the array's length, or the loop would miss items or read past the end.
    ASSERT_EQ(ui.horizontalLayout->count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ui.horizontalLayout->itemAt(i)->widget(), busBar[i]) << "item " << i;

    // The spacers are the first and last items here, indices 0 and 7.
    const QWidget* commitBar[] = {nullptr, ui.label_5, ui.send_async_toolButton, ui.line_4,
                                  ui.commit_toolButton, ui.revert_toolButton,
                                  ui.commit_onthefly_checkBox, nullptr};
    ASSERT_EQ(ui.horizontalLayout_2->count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ui.horizontalLayout_2->itemAt(i)->widget(), commitBar[i]) << "item " << i;

    // `buttons()` lists the members in the order they were added, so the comparison covers order
    // as well as membership and shows that no other button belongs to the group.
    const QList<QAbstractButton*> group = ui.buttonGroup->buttons();
    EXPECT_EQ(group, (QList<QAbstractButton*>{ui.play_toolButton, ui.stop_toolButton, ui.config_toolButton}));

    const QWidget* pages[] = {ui.no_error_page, ui.low_error_page, ui.hierror_page};
    const QWidget* leds[] = {ui.noerror_ledButton, ui.lowerror_ledButton, ui.high_error_ledButton};
    ASSERT_EQ(ui.err_stackedWidget->count(), 3);
    EXPECT_EQ(ui.err_stackedWidget->currentIndex(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ui.err_stackedWidget->widget(i), pages[i]);
        // Each LED sits on its own page, so choosing the page index, 0 to 2, chooses which LED is
        // seen.
        EXPECT_EQ(leds[i]->parentWidget(), pages[i]);
    }
}

// Each image of an icon, compared with the program's image of that name.
TEST_F(FormFixture, IconsComeFromTheProgramImages)
{
    struct Image {
        QObject* object;
        QIcon::Mode mode;
        QIcon::State state;
        const char* resource;
    };
    // An LED's picture follows from its mode and state. `status_toolButton` has three: unchecked,
    // checked and disabled, so setting the button's state is enough to change what it shows.
    const Image images[] = {
        {ui.actionBusStart, QIcon::Normal, QIcon::Off, ":/icons/Play"},
        {ui.actionBusStop, QIcon::Normal, QIcon::Off, ":/icons/Stop"},
        {ui.actionBusConfigure, QIcon::Normal, QIcon::Off, ":/icons/Settings"},
        {ui.actionCommitChanges, QIcon::Normal, QIcon::Off, ":/icons/Apply"},
        {ui.actionRevertChanges, QIcon::Normal, QIcon::Off, ":/icons/Undo"},
        {ui.status_toolButton, QIcon::Normal, QIcon::Off, ":/icons/LedGreenOff"},
        {ui.status_toolButton, QIcon::Normal, QIcon::On, ":/icons/LedGreen"},
        {ui.status_toolButton, QIcon::Disabled, QIcon::Off, ":/icons/LedRed"},
        {ui.noerror_ledButton, QIcon::Normal, QIcon::Off, ":/icons/LedOff"},
        {ui.lowerror_ledButton, QIcon::Normal, QIcon::Off, ":/icons/LedYellow"},
        {ui.high_error_ledButton, QIcon::Normal, QIcon::Off, ":/icons/LedRed"},
        {ui.error_inject_toolButton, QIcon::Normal, QIcon::Off, ":/icons/InjectError"},
        {ui.log_toolIcon, QIcon::Normal, QIcon::Off, ":/icons/LedOff"},
        {ui.log_toolIcon, QIcon::Normal, QIcon::On, ":/icons/LedRedBright"},
        {ui.log_chooseDir, QIcon::Normal, QIcon::Off, ":/icons/Folder"},
        {ui.log_toolButton, QIcon::Normal, QIcon::Off, ":/icons/Monitor"},
        {ui.send_async_toolButton, QIcon::Normal, QIcon::Off, ":/icons/Refresh"},
        {ui.bus_errors_export_tb, QIcon::Normal, QIcon::Off, ":/icons/Save"},
        {ui.bus_error_clear_tb, QIcon::Normal, QIcon::Off, ":/icons/Clear"},
    };
    // Both sides are drawn at this one size, so any scaling affects them alike.
    const QSize size(16, 16);
    for (const Image& i : images) {
        SCOPED_TRACE(i.object->objectName().toStdString() + " " + i.resource);
        // Two missing pictures would both give an empty image and compare equal, so the resource
        // must be shown to exist first.
        ASSERT_FALSE(QIcon(i.resource).isNull());
        const QIcon icon = qobject_cast<QAction*>(i.object) ? qobject_cast<QAction*>(i.object)->icon()
                                                            : qobject_cast<QAbstractButton*>(i.object)->icon();
        // Pixels are compared because icons have no equality of their own. QIcon falls back to
        // another picture when one is not set: without its On picture, `status_toolButton` would
        // yield LedGreenOff here and differ from LedGreen.
        EXPECT_EQ(icon.pixmap(size, i.mode, i.state).toImage(),
                  QIcon(i.resource).pixmap(size).toImage());
    }
    // `actionBusStart` and `actionCommitChanges` carry pictures, but these two buttons have none
    // of their own after `setupUi`.
    for (QToolButton* none : {ui.play_toolButton, ui.commit_toolButton})
        EXPECT_TRUE(none->icon().isNull());
}

// A press on any LED changes nothing and goes on to the widget below.
TEST_F(FormFixture, LedsIgnoreTheMouse)
{
    // All five are checkable, as the states test shows, so a click that got through would toggle
    // them and be noticed.
    for (QLedButton* led : {ui.status_toolButton, ui.log_toolIcon, ui.noerror_ledButton,
                            ui.lowerror_ledButton, ui.high_error_ledButton}) {
        SCOPED_TRACE(led->objectName().toStdString());
        QSignalSpy clicked(led, &QAbstractButton::clicked);
        QSignalSpy pressed(led, &QAbstractButton::pressed);
        paneltest::sendMouse(led, QEvent::MouseButtonPress, Qt::LeftButton);
        // A button clicks on release, not on press, so both events are needed before the signal
        // counts mean anything.
        paneltest::sendMouse(led, QEvent::MouseButtonRelease, Qt::LeftButton);
        EXPECT_FALSE(led->isChecked());
        EXPECT_FALSE(led->isDown());
        EXPECT_EQ(pressed.count(), 0);
        EXPECT_EQ(clicked.count(), 0);

        // `sendMouse` keeps its event to itself, so a press is built here whose accepted flag can
        // be read afterwards. Qt offers an ignored press to the parents in turn; false at the end
        // means that neither the LED nor a parent took it.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(led, &press);
        EXPECT_FALSE(press.isAccepted());
    }
}

// No LED takes the focus, by Tab or by click, and none takes a key even when
// given the focus by the program: Space, Return, Enter and Select would press
// or check it.
TEST_F(FormFixture, LedsTakeNoFocusAndNoKeys)
{
    form.show();
    QApplication::setActiveWindow(&form);
    // Without an active window `QApplication::focusWidget()` is null and the Tab steps below could
    // not start.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const QList<QLedButton*> leds = {ui.status_toolButton, ui.log_toolIcon, ui.noerror_ledButton,
                                     ui.lowerror_ledButton, ui.high_error_ledButton};
    // The Tab chain from Start never stops on an LED.
    ui.play_toolButton->setFocus(Qt::TabFocusReason);
    // Besides the five LEDs the form has 16 tool buttons, counters and other inputs. Forty steps
    // are more than these 21 together, so the chain is followed all the way round.
    for (int step = 0; step < 40; ++step) {
        // A lost focus must stop the test: the null pointer would go to `keyClick`.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The cast gives null for anything but an LED, and null is not in the list.
        EXPECT_FALSE(leds.contains(dynamic_cast<QLedButton*>(QApplication::focusWidget())))
            << QApplication::focusWidget()->objectName().toStdString();
    }
    for (QLedButton* led : leds) {
        SCOPED_TRACE(led->objectName().toStdString());
        EXPECT_EQ(led->focusPolicy(), Qt::NoFocus);
        // The policy only limits Tab and clicks; a call to `setFocus` still works. The LEDs on the
        // two pages not in front are hidden and do not really receive the focus, which is why the
        // keys below are sent straight to the LED.
        led->setFocus(Qt::OtherFocusReason);
        QSignalSpy clicked(led, &QAbstractButton::clicked);
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
            QApplication::sendEvent(led, &press);
            EXPECT_FALSE(press.isAccepted()) << key;
            // With Space a button goes down on the press and clicks on the release, so a test of
            // the press alone would miss the click.
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
            QApplication::sendEvent(led, &release);
        }
        EXPECT_FALSE(led->isChecked());
        // Checked after all four keys: an LED left down by one of them would show here even if no
        // click was raised.
        EXPECT_FALSE(led->isDown());
        EXPECT_EQ(clicked.count(), 0);
    }
}

}  // namespace
