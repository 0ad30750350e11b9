/*
 * Edits and runs a pulse, which puts a steady value back into a field after a number of clock
 * cycles. The steady value is edited in a list of names for an enumeration and in a spin box for
 * other fields, and the methods tell the two cases apart by which pointer is set. Accepted values
 * live in _steady and _cycles: onRejected() writes them back to the editors, and onExecute()
 * builds the engine from them.
 */
#include "QPulseObject.h"

#include <QComboBox>
#include <QSpinBox>
#include <QStringList>

#include <cmath>
#include <limits>

#include "AutomationsDocument.h"
#include "SpinBoxValues.h"
#include "ICDGenericMessageField.h"
#include "ICDUiPulseObject.h"

namespace {
// A bound truncated toward zero and kept within a signed 32-bit integer.
int toSpinBoxInt(double value)
{
    // The limits are compared as doubles before the cast, because casting a double beyond int's
    // range is undefined. So -2.7 gives -2, and 3000000000.0 gives 2147483647.
    const double whole = std::trunc(value);
    if (whole >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (whole <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(whole);
}
}  // namespace

QPulseObject::QPulseObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent)
    : QAutomationObject(message, field, parent)
{
    setHelpText(QStringList{"It returns an automation object able to produce a pulse on a giving field.",
                            "When user change the rest value of the field, this is restored after an amount of "
                            "time given by the choosed number of clock cycles time."}
                    .join("\n"));
    QWidget* steady = nullptr;
    // Just one of the two editors is made and the other pointer stays null, so later code must
    // test before using either.
    if (field->getFieldType() == "enum") {
        _steady_list = new QComboBox(this);
        for (const std::string& value : field->getAll())
            _steady_list->addItem(QString::fromStdString(value));
        // Connected after the names are in: the first item added to an empty box becomes current,
        // and would be reported as a change by the user.
        connect(_steady_list, &QComboBox::currentTextChanged, this, &QAutomationObject::onValueChanged);
        steady = _steady_list;
    } else {
        _steady_number = new QSpinBox(this);
        _steady_number->setRange(toSpinBoxInt(field->getBoundMin()), toSpinBoxInt(field->getBoundMax()));
        _steady_number->setSingleStep(toSpinBoxInt(field->getBitWeigth()));
        connect(_steady_number, &QSpinBox::textChanged, this, &QAutomationObject::onValueChanged);
        readWholeEntries(_steady_number, "Steady",
                         [this](const QString& text, double* value) { return readAsField(text, value); });
        steady = _steady_number;
    }
    _attributes.append({"Steady", steady});

    _cycles_box = addCyclesBox();

    // Needs both editors in place, since it reads the steady value and the cycles. It also gives
    // onRejected() something to restore from the start.
    onAccepted();
    updateUi();
}

QPulseObject::~QPulseObject() { onStop(); }

QString QPulseObject::name() const { return "Pulse"; }

QString QPulseObject::steadyText() const
{
    return _steady_list != nullptr ? _steady_list->currentText()
                                   : AutomationsDocument::number(_steady_number->value());
}

QString QPulseObject::valueof(QWidget* widget)
{
    // One of the two steady editors is null, so a null widget would compare equal to it below and
    // then be dereferenced.
    if (widget == nullptr)
        return QString();
    if (widget == _steady_list)
        return _steady_list->currentText();
    if (widget == _steady_number || widget == _cycles_box)
        return AutomationsDocument::number(static_cast<QSpinBox*>(widget)->value());
    return QString();
}

bool QPulseObject::setValueof(QWidget* widget, QString value)
{
    if (widget == nullptr)
        return false;
    if (widget == _steady_list) {
        // Only a name of the field's entries, case included: the engine
        // compares the field's text with it byte for byte, and another
        // name would leave the first entry shown, run and saved.
        const int index = _steady_list->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            return false;
        _steady_list->setCurrentIndex(index);
        _changed = true;
        return true;
    }
    if (widget != _steady_number && widget != _cycles_box)
        return false;
    // The cast holds because the test above lets through just the two spin boxes. A refused text
    // leaves _changed as it was.
    const bool ok = SpinBoxValues::setFromFile(static_cast<QSpinBox*>(widget), value);
    if (ok)
        _changed = true;
    return ok;
}

QStringList QPulseObject::valuesBeyondTarget()
{
    QStringList found;
    // An enumeration's name is always one of the field's: the list holds no other.
    if (_steady_number != nullptr) {
        // An empty text means there is nothing to report. Otherwise the ending tells what the
        // pulse will do with such a value, which differs for a boolean field.
        const QString told = beyondField("Steady", _steady_number->value());
        if (!told.isEmpty())
            found << told + (_field->getDataType() == ICD_DATATYPE__BOOL ? QString("; the pulse puts back true")
                                                                          : QString("; a pulse cannot put it back"));
    }
    // The count of a pulse runs from 1 up: it never meets 0 or less.
    if (_cycles_box->value() <= 0)
        found << QString("Clock cycles %1 never ends a pulse: the steady value is not put back")
                     .arg(AutomationsDocument::number(_cycles_box->value()));
    return found;
}

void QPulseObject::onAccepted()
{
    // Kept as text for both kinds of field, so a single member serves the list and the spin box.
    // onRejected() parses it back in base 10, and onExecute() passes it to the engine as UTF-8.
    _steady = steadyText();
    _cycles = _cycles_box->value();
}

void QPulseObject::onRejected()
{
    if (_steady_list != nullptr)
        _steady_list->setCurrentText(_steady);
    else
        _steady_number->setValue(_steady.toInt(nullptr, 10));
    _cycles_box->setValue(_cycles);
}

void QPulseObject::onExecute()
{
    // Stopped before the test, so a disabled pulse ends without an engine and an enabled one does
    // not run beside its predecessor.
    onStop();
    if (_enabled) {
        // Must come before the engine is built, which takes _steady and _cycles and not the
        // editors' contents.
        onAccepted();
        _engine = new ICDUiPulseObject(_message, _field->getName(), _steady.toUtf8().toStdString(), _cycles);
    }
    // Like every kind: what runs now is what was accepted.
    _changed = false;
}

void QPulseObject::onStop()
{
    delete _engine;
    _engine = nullptr;
}
