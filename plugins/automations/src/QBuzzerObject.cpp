/*
 * Lets the user edit a buzzer automation for one message field and runs it. The editors hold what
 * is being typed, and onAccepted() copies them into plain members that onRejected() writes back.
 * valueof() and setValueof() turn the same editors into text and back. onExecute() accepts the
 * editors' contents and builds a BuzzerEvent and a BuzzerData for a new engine, which lives until
 * onStop() deletes it.
 */
#include "QBuzzerObject.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStringList>

#include "AutomationsDocument.h"
#include "SpinBoxValues.h"
#include "BuzzerData.h"
#include "BuzzerEvent.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDUiBuzzerObject.h"

QBuzzerObject::QBuzzerObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent)
    : QAutomationObject(message, field, parent),
      // A read-only field changes when a message is received; a writable
      // one is looked at after each transmit cycle.
      _watched_event(field->isReadOnly() ? ICD_EVENT_ONRECEIVEDMESSAGE : ICD_EVENT_ONSENTMESSAGES)
{
    setHelpText(QStringList{"T", "B", "D"}.join("\n"));

    _expression_box = new QPlainTextEdit(this);
    // This textChanged signal carries no text, unlike QLineEdit's, so the lambda supplies an empty
    // string for the slot's argument.
    connect(_expression_box, &QPlainTextEdit::textChanged, this, [this] { onValueChanged(QString()); });
    _attributes.append({"expression", _expression_box});

    _style_sheet_box = new QLineEdit(this);
    connect(_style_sheet_box, &QLineEdit::textChanged, this, &QAutomationObject::onValueChanged);
    _attributes.append({"stylesheet", _style_sheet_box});

    _frequency_box = addSpinBox("frequency", 22000);
    _duration_box = addSpinBox("duration (ms)", 10000);

    _trigger_box = new QComboBox(this);
    _trigger_box->addItem("on front", 1);
    _trigger_box->addItem("on level", 0);
    // Choosing another trigger is an edit like any other.
    connect(_trigger_box, &QComboBox::currentTextChanged, this, &QAutomationObject::onValueChanged);
    _attributes.append({"trigger", _trigger_box});

    // Needs every editor to exist already: it takes their initial contents as the accepted
    // settings, so a rejection before the first acceptance has values to return to.
    onAccepted();
    updateUi();
}

QBuzzerObject::~QBuzzerObject() { onStop(); }

QSpinBox* QBuzzerObject::addSpinBox(const QString& label, int maximum)
{
    auto* box = new QSpinBox(this);
    // The lower end of 0 keeps the values non-negative, which the casts to unsigned in onExecute()
    // rely on.
    box->setRange(0, maximum);
    connect(box, &QSpinBox::textChanged, this, &QAutomationObject::onValueChanged);
    readWholeEntries(box, label, &QAutomationObject::readAsCount);
    _attributes.append({label, box});
    return box;
}

QString QBuzzerObject::name() const { return "Buzzer"; }

QString QBuzzerObject::valueof(QWidget* widget)
{
    if (widget == nullptr)
        return QString();
    if (widget == _frequency_box || widget == _duration_box)
        return AutomationsDocument::number(static_cast<QSpinBox*>(widget)->value());
    // The trigger is given as its item data, not its label: "on front" yields "1" and "on level"
    // yields "0".
    if (widget == _trigger_box)
        return _trigger_box->currentData().toString();
    if (widget == _expression_box)
        return _expression_box->toPlainText();
    if (widget == _style_sheet_box)
        return _style_sheet_box->text();
    return QString();
}

bool QBuzzerObject::setValueof(QWidget* widget, QString value)
{
    if (widget == nullptr)
        return false;
    if (widget == _frequency_box || widget == _duration_box) {
        const bool ok = SpinBoxValues::setFromFile(static_cast<QSpinBox*>(widget), value);
        // A text the spin box does not take leaves the changed mark as it was.
        if (ok)
            _changed = true;
        return ok;
    }
    if (widget == _expression_box) {
        _expression_box->setPlainText(value);
    } else if (widget == _style_sheet_box) {
        _style_sheet_box->setText(value);
    } else if (widget == _trigger_box) {
        // Looks for the number that valueof() gave, so "0" selects "on level"; a text matching no
        // item's data leaves the selection alone and returns false.
        const int index = _trigger_box->findData(value, Qt::UserRole, Qt::MatchCaseSensitive);
        if (index < 0)
            return false;
        _trigger_box->setCurrentIndex(index);
    } else {
        return false;
    }
    _changed = true;
    return true;
}

void QBuzzerObject::onAccepted()
{
    _frequency = _frequency_box->value();
    _duration = _duration_box->value();
    _expression = _expression_box->toPlainText();
    _style_sheet = _style_sheet_box->text();
    _trigger = _trigger_box->currentData().toInt();
}

void QBuzzerObject::onRejected()
{
    _frequency_box->setValue(_frequency);
    _duration_box->setValue(_duration);
    // Setting the same text again would count as an edit.
    if (_expression_box->toPlainText() != _expression)
        _expression_box->setPlainText(_expression);
    _style_sheet_box->setText(_style_sheet);
    const int index = _trigger_box->findData(_trigger);
    _trigger_box->setCurrentIndex(index);
}

void QBuzzerObject::onExecute()
{
    // The former engine goes first, even when the automation is disabled, so running again
    // replaces it and at most one exists.
    onStop();
    if (_enabled) {
        // The run uses what the editors show now, and a later rejection returns to these values.
        onAccepted();
        auto* event = new BuzzerEvent{_watched_event, static_cast<std::uint32_t>(_trigger), _expression};
        auto* data = new BuzzerData{static_cast<std::uint32_t>(_frequency), static_cast<std::uint32_t>(_duration), 1,
                                    _style_sheet};
        _engine = new ICDUiBuzzerObject(_message, _field->getName(), event, data);
    }
    _changed = false;
}

void QBuzzerObject::onStop()
{
    delete _engine;
    // Cleared so that a second stop, such as the destructor's, deletes a null pointer, which does
    // nothing.
    _engine = nullptr;
}
