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

#include <iostream>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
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

int decimalIntOf(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// A button's label: its text, or its accessible name when it has no text.
QString labelOf(const QAbstractButton* button)
{
    return button->text().isEmpty() ? button->accessibleName() : button->text();
}

// Check boxes, radio buttons and push buttons alike. Alone, the button is on
// for "true" or "1"; in a group, the button whose label is the value is
// checked and the group's exclusivity does the rest.
void showChecked(QAbstractButton* button, const QString& text)
{
    if (!button->group()) {
        const bool on = text == QLatin1String("true") || text == QLatin1String("1");
        invoke(button, "setChecked", "bool", on);
    } else if (labelOf(button) == text) {
        invoke(button, "setChecked", "bool", true);
    }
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
    if (!_field)
        return;
    // A receive field keeps what the form gave it until its first reception.
    if (awaitsFirstReception())
        return;
    const bool reservationMoved = noteReservation();
    const bool textChanged = noteFieldText();
    if (isGuiThread()) {
        refreshWidgets(textChanged);
        return;
    }
    // Off the GUI thread an unchanged field ends here: no widget is looked at.
    if (textChanged || reservationMoved)
        queueWidgetRefresh(textChanged);
}

bool QICDObjectMessageField::awaitsFirstReception()
{
    if (!_read_only || _received.load(std::memory_order_relaxed))
        return false;
    if (_field->isNeverBeenUnpacked())
        return true;
    _received.store(true, std::memory_order_relaxed);
    return false;
}

bool QICDObjectMessageField::noteReservation()
{
    const int reserved = _field->isReserved() ? 1 : 0;
    if (_seen_reservation.load(std::memory_order_relaxed) == reserved)
        return false;
    return _seen_reservation.exchange(reserved) != reserved;
}

bool QICDObjectMessageField::noteFieldText()
{
    std::string text;
    if (_probe.isAvailable()) {
        // The same value has the same text: nothing to make, compare or lock.
        // Bits stored by another caller mean that caller took the text of
        // that value in hand, and queued what it has to show.
        const std::uint64_t bits = _probe.read();
        if (_last_bits_valid.load(std::memory_order_acquire) &&
            bits == _last_bits.load(std::memory_order_acquire))
            return false;
        QMutexLocker lock(&_refresh_lock);
        text = _probe.textOf(bits);
        const bool changed = text != _last_shown;
        if (changed)
            _last_shown = std::move(text);
        _last_bits.store(bits, std::memory_order_release);
        _last_bits_valid.store(true, std::memory_order_release);
        return changed;
    }
    QMutexLocker lock(&_refresh_lock);
    text = _field->get();
    if (text == _last_shown)
        return false;
    _last_shown = std::move(text);
    return true;
}

void QICDObjectMessageField::queueWidgetRefresh(bool textChanged)
{
    if (textChanged)
        _queued_text_change.store(true);
    // One refresh in the GUI queue is enough: it shows the field's value as
    // it is when it runs.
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
    refreshWidgets(_queued_text_change.exchange(false));
}

void QICDObjectMessageField::refreshWidgets(bool textChanged)
{
    reconnectIfReservationMoved();
    if (!textChanged)
        return;
    const QList<QWidget*> widgets = _widgets;
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        if (widget->isEnabled()) {
            _stale.remove(widget);
            updateSingleUi(widget);
        } else {
            _stale.insert(widget);  // shown when it is enabled again
        }
    }
}

void QICDObjectMessageField::reconnectIfReservationMoved()
{
    const bool reserved = _field->isReserved();
    // Every widget was connected for this state already: none differs.
    if (_widgets_reservation == (reserved ? 1 : 0))
        return;
    _widgets_reservation = reserved ? 1 : 0;  // what the loop leaves, unless a connection meets another
    const QList<QWidget*> widgets = _widgets;
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        const QVariant shown = widget->property("isReserved");
        if (!shown.isValid() || shown.toBool() == reserved)
            continue;  // never connected, or connected for this state
        {
            QMutexLocker lock(&_refresh_lock);
            connectSingleUi(widget);
        }
        // Connection marks the widget in range; show the range as it is.
        onRangeSingle(widget);
    }
}

bool QICDObjectMessageField::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isEnabled() && _stale.remove(widget))
            updateSingleUi(widget);
    }
    return QObject::eventFilter(watched, event);
}

QString QICDObjectMessageField::lineEditText(const QLineEdit* edit, const QString& value) const
{
    // Hexadecimal only in a line edit that reads hexadecimal back, and only
    // for a value that is a number: anything else is shown as it is.
    if (_field->getDisplayDigitBase() != ICD_DIGITBASE__HEXADECIMAL || lineEditBase(edit) != 16)
        return value;
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok, 10);
    return ok ? QStringLiteral("0x") + QString::number(number, 16) : value;
}

void QICDObjectMessageField::updateSingleUi(QWidget* widget)
{
    if (!_field || !widget)
        return;
    const ICDUiMask kind = _kinds.value(widget, MASK_UNKNOWN);
    const QString text = QString::fromStdString(_field->get());
    OwnWrite own(this);  // what is shown here is no edit
    switch (kind) {
    case MASK_LABEL:
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text() != text) {
            invoke(label, "setText", "QString", text);
            onRangeSingle(label);
        }
        break;
    case MASK_ENTRY:
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            const QString shown = lineEditText(edit, text);
            if (edit->text() != shown) {
                invoke(edit, "setText", "QString", shown);
                onRangeSingle(edit);
            }
        }
        break;
    case MASK_SPINBOXI:
        if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            const int value = decimalIntOf(text);
            if (spin->value() != value) {
                invoke(spin, "setValue", "int", value);
                onRangeSingle(spin);
            }
        }
        break;
    case MASK_SPINBOXD:
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget)) {
            bool ok = false;
            double value = text.toDouble(&ok);
            if (!ok)
                value = 0;
            if (!(spin->value() == value)) {
                invoke(spin, "setValue", "double", value);
                onRangeSingle(spin);
            }
        }
        break;
    case MASK_KNOB:
    case MASK_SLIDER: {
        QAbstractSlider* slider = kind == MASK_KNOB ? static_cast<QAbstractSlider*>(qobject_cast<QDial*>(widget))
                                                    : static_cast<QAbstractSlider*>(qobject_cast<QSlider*>(widget));
        const int value = slider ? getIntegerValue(text) : 0;
        if (slider && slider->value() != value)
            invoke(slider, "setValue", "int", value);
        break;
    }
    case MASK_COMBOBOX:
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0)
                invoke(combo, "setCurrentIndex", "int", index);
            else
                invoke(combo, "setCurrentText", "QString", text);
            onRangeSingle(combo);
        }
        break;
    case MASK_LISTBOX:
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (!items.isEmpty())
                list->setCurrentItem(items.first());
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
            const int value = decimalIntOf(text);
            if (bar->value() != value)
                invoke(bar, "setValue", "int", value);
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
            } else if (!_field->isInRange()) {
                // One button per enumeration entry: none of them is the value.
                std::cout << _field->getName() << " not in range" << std::endl;
                invoke(button, "setChecked", "bool", false);
            } else if (labelOf(button) == text) {
                invoke(button, "setChecked", "bool", true);
            }
            if (button->group())
                QMetaObject::invokeMethod(button, "update", Qt::AutoConnection);
        }
        break;
    default:
        break;
    }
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
    const bool in = _field->isInRange();
    const bool shown = widget->property("inRange").toBool();
    // Restyled only on a transition, so a widget's own style survives.
    if (in != shown) {
        const QString sheet =
            in ? widget->property("default_styleSheet").toString() : QString::fromLatin1(kOutOfRangeStyle);
        invoke(widget, "setStyleSheet", "QString", sheet);
    }
    widget->setProperty("inRange", in);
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
