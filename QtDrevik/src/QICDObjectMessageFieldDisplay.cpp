// Field binder, display side: refresh of the widgets from the field, range
// colouring and the tool tip text. The input side is in
// QICDObjectMessageField.cpp.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <system_error>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "QICDFieldSpinBox.h"
#include "QICDObjectMessageField.h"
#include "QICDRefreshBatch.h"

namespace {

const char* const kOutOfRangeStyle = "     *:enabled {font-weight: bold; color: rgb(255, 0, 0); }";

// Widgets are written through their slots, looked up by name; on the GUI
// thread the automatic connection makes these direct calls.
template <class Arg>
void invoke(QObject* widget, const char* slot, const char* type, const Arg& value)
{
    QMetaObject::invokeMethod(widget, slot, Qt::AutoConnection, QGenericArgument(type, &value));
}

// A button's label: its text, or its accessible name when it has no text.
QString labelOf(const QAbstractButton* button)
{
    return button->text().isEmpty() ? button->accessibleName() : button->text();
}

// Unchecks a button of a group. An exclusive group keeps its checked button
// checked, so it is made inclusive for the moment: a value that no button
// names leaves none of them checked.
void uncheckInGroup(QAbstractButton* button)
{
    if (!button->isChecked())
        return;
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive)
        group->setExclusive(false);
    invoke(button, "setChecked", "bool", false);
    if (exclusive)
        group->setExclusive(true);
}

// Check boxes, radio buttons and push buttons alike. Alone, the button is on
// for "true" or "1"; in a group (one button per entry of an enumeration),
// the button whose label is the value is checked, and every other one is
// unchecked: a value of no entry (a number the entries do not name) then
// shows no entry at all, as the combo box shows the number.
void showChecked(QAbstractButton* button, const QString& text)
{
    if (!button->group()) {
        const bool on = text == QLatin1String("true") || text == QLatin1String("1");
        invoke(button, "setChecked", "bool", on);
    } else if (labelOf(button) == text) {
        invoke(button, "setChecked", "bool", true);
    } else {
        uncheckInGroup(button);
    }
}

// The integer a spin box, progress bar, dial or slider shows for a field's
// text, within the widget's range [low, high]: a number beyond it (one too
// large for an int among them) stands at the end it passed, and `fits`
// tells so. A text that is no number counts as 0.
int integerShown(const QString& text, int low, int high, bool* fits)
{
    bool ok = false;
    qint64 value = text.toLongLong(&ok);
    if (!ok) {
        text.toULongLong(&ok);  // beyond the signed 64-bit numbers, so beyond any int
        value = ok ? std::numeric_limits<qint64>::max() : 0;
    }
    *fits = low <= value && value <= high;
    return static_cast<int>(qBound<qint64>(low, value, high));
}

// A progress bar ignores a value beyond its range and keeps the one before:
// such a value is shown at the bar's end, with its own number as the bar's
// text. Whether anything was written.
bool showOnBar(QProgressBar* bar, const QString& text)
{
    bool fits = true;
    const int shown = integerShown(text, bar->minimum(), bar->maximum(), &fits);
    const QString format = fits ? QStringLiteral("%v") : text;
    const bool write = bar->value() != shown || bar->format() != format;
    if (bar->format() != format)
        bar->setFormat(format);
    if (bar->value() != shown)
        invoke(bar, "setValue", "int", shown);
    return write;
}

// The widget and every widget inside it (a spin box's or combo box's line
// edit, a combo box's list): all that a style sheet set on it reaches.
// Parents come before their children.
QList<QWidget*> styledBy(QWidget* widget)
{
    QList<QWidget*> all{widget};
    all += widget->findChildren<QWidget*>();
    return all;
}

// A widget's font, and whether it was its own, kept while the out-of-range
// style is on.
const char* const kOwnFont = "default_font";
const char* const kOwnFontSet = "default_fontSet";

void keepFont(QWidget* widget)
{
    widget->setProperty(kOwnFont, widget->font());
    widget->setProperty(kOwnFontSet, widget->testAttribute(Qt::WA_SetFont));
}

// Qt keeps what a style sheet set in a font as set, so the widgets inside a
// spin box or combo box stayed bold when the red style went: each is given
// its font as it was. Where Qt then resolves it to another (under a style
// sheet a widget does not inherit its parent's font), it is given wholly.
void restoreFont(QWidget* widget)
{
    const QVariant kept = widget->property(kOwnFont);
    if (!kept.isValid())
        return;
    const QFont font = kept.value<QFont>();
    widget->setFont(font);
    if (!(widget->font() == font)) {
        QFont whole = font;
        whole.resolve(QFont::AllPropertiesResolved);
        widget->setFont(whole);
    }
    widget->setAttribute(Qt::WA_SetFont, widget->property(kOwnFontSet).toBool());
    widget->setProperty(kOwnFont, QVariant());
    widget->setProperty(kOwnFontSet, QVariant());
}

}  // namespace

bool QICDObjectMessageField::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    if (!ICDUiObject::consumeICDEvent(event, sequence))
        return false;
    if (event == ICD_EVENT_UPDATEUI)
        updateUi();
    return true;
}

void QICDObjectMessageField::updateUi()
{
    // A receive field shows what it holds before its first reception too,
    // as getField gives it: the widgets never show a value of the form's.
    if (!_field)
        return;
    if (isGuiThread()) {
        refreshWidgets();
        return;
    }
    // Off the GUI thread an unchanged field ends here: no widget is looked at.
    if (noteFieldState())
        queueWidgetRefresh();
}

// One reading of everything the widgets show. Without `withText`, the text
// of a field with a probe is left empty (the bits stand for it).
QICDObjectMessageField::FieldState QICDObjectMessageField::readFieldState(bool withText)
{
    FieldState state;
    state.reserved = _field->isReserved();
    if (_probe.isAvailable()) {
        // The text is made from this very reading of the value, so the two
        // always belong together however the value moves meanwhile.
        state.bits = _probe.read();
        if (withText)
            state.text = _probe.textOf(state.bits);
    } else {
        state.text = _field->get();
    }
    state.inRange = _field->isInRange();
    unsigned int number = 0;
    if (takesEntryNumbers() && _field->getAsUInt(&number))
        state.number = static_cast<int>(number);
    return state;
}

// The refresh on the dispatcher thread: whether the field's state differs
// from the one recorded; a different one is recorded, and the caller queues
// the widget work. Comparison and record are one step under the lock, as is
// the widget work's own reading and record (takeFieldState): so when this
// finds the state unchanged, the recorded state is what the widgets show or
// will show once a queued refresh has run (every record made here is
// followed by a queued refresh, and that refresh reads the field after it).
// The parts are read one by one: a state whose parts were read across a
// change of the field is recorded as it was read, and the change, marked
// after the reading, brings a refresh that compares every part again.
//
// A user's edit, noted under the same lock before its value is set, makes
// this refresh queue the widget work whatever the comparison finds: the
// edited widget no longer shows the record.
bool QICDObjectMessageField::noteFieldState()
{
    QMutexLocker lock(&_refresh_lock);
    FieldState now = readFieldState(false);
    // The same value has the same text: nothing to make or compare.
    const bool sameRest = now.inRange == _recorded.inRange && now.number == _recorded.number &&
                          now.reserved == _recorded.reserved;
    const bool edited = _edit_pending;
    _edit_pending = false;
    if (_probe.isAvailable()) {
        if (_recorded_valid && sameRest && now.bits == _recorded.bits && !edited)
            return false;
        now.text = _probe.textOf(now.bits);
    }
    const bool changed = edited || !sameRest || now.text != _recorded.text;
    _recorded = std::move(now);
    _recorded_valid = true;
    return changed;
}

// The widget work's reading of the field: recorded as what the widgets are
// about to show.
QICDObjectMessageField::FieldState QICDObjectMessageField::takeFieldState()
{
    QMutexLocker lock(&_refresh_lock);
    _recorded = readFieldState(true);
    _recorded_valid = true;
    _edit_pending = false;  // the widget work that follows compares the edited widgets
    return _recorded;
}

void QICDObjectMessageField::queueWidgetRefresh()
{
    // One refresh in the GUI queue is enough: it reads the field when it
    // runs. Set after the record (noteFieldState): a refresh already queued
    // clears the flag before it reads, so finding the flag set means that
    // refresh reads after the record.
    if (_refresh_queued.exchange(true))
        return;
    if (QICDRefreshBatch::add(this))
        return;
    // A binder on a thread of its own. Queued and non-blocking (that thread
    // may be waiting on the dispatcher); with the binder as context the call
    // is dropped when the binder is deleted first.
    QMetaObject::invokeMethod(this, [this] { runQueuedRefresh(); }, Qt::QueuedConnection);
}

void QICDObjectMessageField::runQueuedRefresh()
{
    _refresh_queued.store(false);
    refreshWidgets();
}

// GUI thread: the widgets brought to the field's state, taken now. Disabled
// widgets are written too (a transmit message's frame while the bus is
// stopped): what the window shows follows the field, greyed or not.
//
// Widgets the user edited are compared too, even when the state is the one
// last written: all widgets are then shown it (an edited button of a group
// is unchecked by showing the group's other button), except entries that
// read as the value, and refused entries while the field stays as it was.
void QICDObjectMessageField::refreshWidgets()
{
    const FieldState state = takeFieldState();
    const QList<QWidget*> reconnected = reconnectIfReservationMoved(state);
    const bool rangeMoved = state.inRange != _widgets_state.inRange;
    if (state.showsAs(_widgets_state) && !rangeMoved && _edited.isEmpty() && !hasOutdatedRefusal(state)) {
        // Connecting a widget again may have put another value in it (a
        // combo box filled anew): it is shown the value again.
        for (QWidget* widget : reconnected)
            show(widget, state, false);
        return;
    }
    _widgets_state = state;
    const QList<QWidget*> widgets = _widgets;
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        if (!keepsUserEntry(widget, state))
            show(widget, state, rangeMoved);
        else if (rangeMoved)
            applyRange(widget, state.inRange);
    }
    _edited.clear();
}

// Whether `widget` keeps what the user entered rather than being shown
// `state`: an entry being typed, an edited entry that reads as the field's value, or a refused
// entry while the field is still in the state it was refused in. A refused
// entry found outdated is shown the state, and forgotten.
bool QICDObjectMessageField::keepsUserEntry(QWidget* widget, const FieldState& state)
{
    // What the user is typing stays until the edit ends, whatever the field
    // does meanwhile.
    const ICDUiMask kind = _kinds.value(widget, MASK_UNKNOWN);
    if (_open_edits.contains(widget) && kind != MASK_TEXTAREA && takesTyping(kind))
        return true;
    if (_edited.contains(widget))
        return readsAsValueOf(widget, state);
    const auto refused = _refused.find(widget);
    if (refused == _refused.end())
        return false;
    if (refused->showsAs(state))
        return true;
    _refused.erase(refused);
    return false;
}

bool QICDObjectMessageField::hasOutdatedRefusal(const FieldState& state) const
{
    for (auto it = _refused.cbegin(); it != _refused.cend(); ++it)
        if (!it->showsAs(state))
            return true;
    return false;
}

namespace {

// The text read wholly as a number.
bool readsWhole(const std::string& text, double* out)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return error == std::errc() && end == text.data() + text.size();
}

// Both texts read wholly as the same number.
template <class T>
bool sameAs(const std::string& a, const std::string& b)
{
    T x{}, y{};
    const auto [endA, errA] = std::from_chars(a.data(), a.data() + a.size(), x);
    const auto [endB, errB] = std::from_chars(b.data(), b.data() + b.size(), y);
    return errA == std::errc() && errB == std::errc() && endA == a.data() + a.size() &&
           endB == b.data() + b.size() && x == y;
}

}  // namespace

// Whether what the user left in a line edit, combo box or spin box reads as
// the field's value: the field's own text; for an enumeration the number of
// its entry ("1" for ON); for a number the same number written otherwise
// ("1." or "1.50" while typing, "0x0F" for 15), or one the field holds as
// that value in its own steps and rounding or leaves as it is (a change
// below its resolution). Other widgets hold no entry of their own.
bool QICDObjectMessageField::readsAsValueOf(QWidget* widget, const FieldState& state) const
{
    const ICDUiMask kind = _kinds.value(widget, MASK_UNKNOWN);
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && kind == MASK_ENTRY) {
        text = decimalOf(edit->text(), lineEditBase(edit));
        const int type = _field->getDataType();
        const bool number = type >= ICD_DATATYPE__SHORT && type <= ICD_DATATYPE__DOUBLE && !takesEntryNumbers();
        if (number && lineEditBase(edit) == 10 && !fieldNumberText(edit->text(), edit->locale(), &text))
            return false;
    }
    else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && kind == MASK_COMBOBOX)
        text = combo->currentText();
    else if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget); spin && kind == MASK_SPINBOXD)
        text = QString::number(spin->value(), 'g', 17);
    else if (auto* spin = qobject_cast<QSpinBox*>(widget); spin && kind == MASK_SPINBOXI)
        text = QString::number(spin->value());
    else
        return false;
    const std::string typed = text.toStdString();
    if (typed == state.text)
        return true;
    if (takesEntryNumbers()) {
        // Read as the field reads a number: 0x for hexadecimal, 0 for octal.
        bool ok = false;
        const unsigned int number = text.trimmed().toUInt(&ok, 0);
        return ok && static_cast<int>(number) == state.number;
    }
    const int type = _field->getDataType();
    if (type < ICD_DATATYPE__SHORT || type > ICD_DATATYPE__DOUBLE)
        return false;
    if (sameAs<long long>(typed, state.text) || sameAs<unsigned long long>(typed, state.text) ||
        sameAs<double>(typed, state.text))
        return true;
    // The field's own steps and rounding: integer types truncate by up to a
    // whole step, so a prefix being typed ("9" of 900000 for a weight of
    // 4096, held as 0) is the value as well.
    std::uint64_t held = 0;
    if (_probe.isAvailable() && _probe.heldFor(typed, &held) && held == state.bits)
        return true;
    double entered = 0, value = 0;
    if (!readsWhole(typed, &entered) || !readsWhole(state.text, &value))
        return false;
    const bool floating = type == ICD_DATATYPE__FLOAT || type == ICD_DATATYPE__DOUBLE;
    // A spin box leaves a floating field as it is for a change below its
    // resolution. A field of a class of its own, whose steps are not known
    // here, is taken to hold the value nearest to the entry.
    const double step = _probe.isAvailable() ? 0.0 : std::fabs(_field->getBitWeigth()) / 2;
    const double near = std::max(step, floating ? _field->getDataResolution() : 0.0);
    const double rounding = 1e-9 * std::max({std::fabs(entered), std::fabs(value), near});
    return std::fabs(entered - value) < near + rounding;
}

// The widgets connected again for the field's reservation, locked or
// unlocked; those are returned.
QList<QWidget*> QICDObjectMessageField::reconnectIfReservationMoved(const FieldState& state)
{
    QList<QWidget*> reconnected;
    // Every widget was connected for this state already: none differs.
    if (_widgets_reservation == (state.reserved ? 1 : 0))
        return reconnected;
    _widgets_reservation = state.reserved ? 1 : 0;  // what the loop leaves, unless a connection meets another
    const QList<QWidget*> widgets = _widgets;
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        const QVariant shown = widget->property("isReserved");
        if (!shown.isValid() || shown.toBool() == state.reserved)
            continue;  // never connected, or connected for this state
        {
            QMutexLocker lock(&_refresh_lock);
            connectSingleUi(widget);
        }
        // Connection marks the widget in range; show the range as it is.
        applyRange(widget, state.inRange);
        reconnected.append(widget);
        // Connecting reads the reservation again. Where it moved since the
        // state was taken, the widget shows a reading that was never
        // recorded, and a move back before the next refresh compares equal
        // to the record and would leave the widget so for good: one more
        // refresh takes the state again and connects the widget for it.
        if (widget->property("isReserved").toBool() != state.reserved)
            queueWidgetRefresh();
    }
    return reconnected;
}

QString QICDObjectMessageField::lineEditText(const QLineEdit* edit, const QString& value) const
{
    // Hexadecimal only in a line edit that reads hexadecimal back, and only
    // for a value that is a number: anything else is shown as it is, a
    // number with the decimal mark of the line edit's own locale.
    if (_field->getDisplayDigitBase() != ICD_DIGITBASE__HEXADECIMAL || lineEditBase(edit) != 16) {
        const int type = _field->getDataType();
        if (type < ICD_DATATYPE__SHORT || type > ICD_DATATYPE__DOUBLE || takesEntryNumbers())
            return value;
        QString shown = value;
        return shown.replace(QLatin1Char('.'), edit->locale().decimalPoint());
    }
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok, 10);
    return ok ? QStringLiteral("0x") + QString::number(number, 16) : value;
}

void QICDObjectMessageField::updateSingleUi(QWidget* widget)
{
    if (!_field || !widget)
        return;
    show(widget, readFieldState(true), false);
}

// One widget shows `state`. Widgets with a range style are restyled after a
// write, and also without one when the range state moved.
void QICDObjectMessageField::show(QWidget* widget, const FieldState& state, bool rangeMoved)
{
    const ICDUiMask kind = _kinds.value(widget, MASK_UNKNOWN);
    const QString text = QString::fromStdString(state.text);
    OwnWrite own(this);  // what is shown here is no edit
    switch (kind) {
    case MASK_LABEL:
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const bool write = label->text() != text;
            if (write)
                invoke(label, "setText", "QString", text);
            if (write || rangeMoved)
                applyRange(label, state.inRange);
        }
        break;
    case MASK_ENTRY:
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            const QString shown = lineEditText(edit, text);
            const bool write = edit->text() != shown;
            if (write)
                invoke(edit, "setText", "QString", shown);
            if (write || rangeMoved)
                applyRange(edit, state.inRange);
        }
        break;
    case MASK_SPINBOXI:
        if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            bool fits = true;
            const int value = integerShown(text, spin->minimum(), spin->maximum(), &fits);
            const bool write = spin->value() != value;
            if (write)
                invoke(spin, "setValue", "int", value);
            // A value beyond the spin box stands at its end, coloured as out
            // of range even where the field's own range holds it.
            if (write || rangeMoved || !fits)
                applyRange(spin, state.inRange && fits);
        }
        break;
    case MASK_SPINBOXD:
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget)) {
            auto* exact = dynamic_cast<QICDFieldSpinBox*>(spin);
            if (exact && exact->isBound()) {
                showInFieldSpinBox(exact, state, rangeMoved);
                break;
            }
            bool ok = false;
            double value = text.toDouble(&ok);
            if (!ok)
                value = 0;
            const bool write = !(spin->value() == value);
            if (write)
                invoke(spin, "setValue", "double", value);
            if (write || rangeMoved)
                applyRange(spin, state.inRange);
        }
        break;
    case MASK_KNOB:
    case MASK_SLIDER: {
        QAbstractSlider* slider = kind == MASK_KNOB ? static_cast<QAbstractSlider*>(qobject_cast<QDial*>(widget))
                                                    : static_cast<QAbstractSlider*>(qobject_cast<QSlider*>(widget));
        if (!slider)
            break;
        bool fits = true;
        const int value = takesEntryNumbers() ? state.number
                                              : integerShown(text, slider->minimum(), slider->maximum(), &fits);
        if (slider->value() != value)
            invoke(slider, "setValue", "int", value);
        break;
    }
    case MASK_COMBOBOX:
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0) {
                invoke(combo, "setCurrentIndex", "int", index);
            } else {
                // A value of no entry: no entry stays current behind the
                // text shown (an editable combo box shows the text).
                if (combo->currentIndex() != -1)
                    invoke(combo, "setCurrentIndex", "int", -1);
                invoke(combo, "setCurrentText", "QString", text);
            }
            applyRange(combo, state.inRange);
        }
        break;
    case MASK_LISTBOX:
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (!items.isEmpty()) {
                list->setCurrentItem(items.first());
            } else if (list->currentItem() || !list->selectedItems().isEmpty()) {
                // A value of no entry: no entry stays selected.
                list->setCurrentItem(nullptr);
                list->clearSelection();
            }
        }
        break;
    case MASK_CHECKBTNS:
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            showChecked(box, text);
        break;
    case MASK_RADIOBTNS:
        if (auto* radio = qobject_cast<QRadioButton*>(widget))
            showChecked(radio, text);
        break;
    case MASK_PROGRESSBAR:
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            const bool write = showOnBar(bar, text);
            if (write || rangeMoved)
                applyRange(bar, state.inRange && showsWithin(bar, text));
        }
        break;
    case MASK_TEXTAREA:
        if (auto* area = qobject_cast<QPlainTextEdit*>(widget); area && area->toPlainText() != text)
            invoke(area, "setPlainText", "QString", text);
        break;
    case MASK_PUSHBTNS:
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            if (!button->group()) {
                showChecked(button, text);
            } else if (!state.inRange) {
                // One button per enumeration entry: none of them is the value.
                std::cout << _field->getName() << " not in range" << std::endl;
                uncheckInGroup(button);
            } else {
                showChecked(button, text);
            }
            if (button->group())
                QMetaObject::invokeMethod(button, "update", Qt::AutoConnection);
        }
        break;
    default:
        break;
    }
}

// The field's value, shown as the field's own text. The text is written
// too where the value is the same but the entry left by an edit is not the
// field's text ("0.125" held as 0.25). A value beyond the box's limits (a
// field whose bounds the box cannot hold) stands at the end it passed,
// coloured as out of range.
void QICDObjectMessageField::showInFieldSpinBox(QICDFieldSpinBox* spin, const FieldState& state, bool rangeMoved)
{
    double value = 0;
    bool fits = spin->heldValueOf(QString::fromStdString(state.text), &value);
    if (!fits) {
        bool ok = false;
        value = QString::fromStdString(state.text).toDouble(&ok);
        if (!ok)
            value = 0;
    }
    fits = fits && spin->minimum() <= value && value <= spin->maximum();
    const bool write = !(spin->value() == value) || !spin->showsValueText();
    if (!(spin->value() == value))
        invoke(spin, "setValue", "double", value);
    spin->showValueText();
    if (write || rangeMoved || !fits)
        applyRange(spin, state.inRange && fits);
}

void QICDObjectMessageField::onRange()
{
    const QList<QWidget*> widgets = _widgets;
    for (QWidget* widget : widgets)
        if (widget)
            onRangeSingle(widget);
}

void QICDObjectMessageField::onRangeSingle(QWidget* widget)
{
    if (!_field || !widget)
        return;
    applyRange(widget, _field->isInRange() && showsWithin(widget, QString::fromStdString(_field->get())));
}

// Whether an integer widget (spin box, progress bar) shows `text` as it is,
// not at an end of its range.
bool QICDObjectMessageField::showsWithin(QWidget* widget, const QString& text) const
{
    int low = 0, high = 0;
    const ICDUiMask kind = _kinds.value(widget, MASK_UNKNOWN);
    if (auto* spin = qobject_cast<QSpinBox*>(widget); spin && kind == MASK_SPINBOXI) {
        low = spin->minimum();
        high = spin->maximum();
    } else if (auto* bar = qobject_cast<QProgressBar*>(widget); bar && kind == MASK_PROGRESSBAR) {
        low = bar->minimum();
        high = bar->maximum();
    } else {
        return true;
    }
    bool fits = true;
    integerShown(text, low, high, &fits);
    return fits;
}

void QICDObjectMessageField::applyRange(QWidget* widget, bool in)
{
    const bool shown = widget->property("inRange").toBool();
    // Restyled only on a transition, so a widget's own style survives.
    if (in != shown) {
        if (in)
            restoreOwnStyle(widget);
        else
            putOutOfRangeStyle(widget);
    }
    widget->setProperty("inRange", in);
}

// The style the widget has when its value leaves the range is its own, kept
// to be given back: its style sheet, and the fonts of it and of the widgets
// inside it.
void QICDObjectMessageField::putOutOfRangeStyle(QWidget* widget)
{
    widget->setProperty("default_styleSheet", widget->styleSheet());
    for (QWidget* each : styledBy(widget))
        keepFont(each);
    invoke(widget, "setStyleSheet", "QString", QString::fromLatin1(kOutOfRangeStyle));
}

// Back in range: the widget's own style sheet and fonts.
void QICDObjectMessageField::restoreOwnStyle(QWidget* widget)
{
    invoke(widget, "setStyleSheet", "QString", widget->property("default_styleSheet").toString());
    for (QWidget* each : styledBy(widget))
        restoreFont(each);
}

QString tooltip(ICDGenericMessageField* field)
{
    if (!field)
        return QString();
    const QString rangeText = QStringLiteral("Range: [%1;%2]\nBound [%3;%4]");
    const int type = field->getDataType();
    if (type == ICD_DATATYPE__BOOL)
        return rangeText.arg(0).arg(1).arg(0).arg(1);
    if (type >= ICD_DATATYPE__SHORT && type <= ICD_DATATYPE__DOUBLE)
        return rangeText.arg(field->getRangeMin(), 0, 'g', 6)
            .arg(field->getRangeMax(), 0, 'g', 6)
            .arg(field->getBoundMin(), 0, 'g', 6)
            .arg(field->getBoundMax(), 0, 'g', 6);
    if (type == ICD_DATATYPE__STRING)
        return QStringLiteral("String: Max Char [%1]").arg(ICDAbstractRaw::getNumOfByte(field->getBitLength()));
    return QString();
}
