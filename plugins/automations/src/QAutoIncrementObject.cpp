#include "QAutoIncrementObject.h"

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStringList>

#include <cmath>

#include "AutomationsDocument.h"
#include "NumberBox.h"
#include "SpinBoxValues.h"
#include "ICDGenericMessageField.h"
#include "ICDUiEnhancedAutoIncrementObject.h"

QAutoIncrementObject::QAutoIncrementObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent)
    : QAutomationObject(message, field, parent)
{
    setHelpText(QStringList{
        "It returns an automation object able to produce a continuous increase in the value of a giving field.",
        "It can be set:", "   - the initial value", "   - the final value", "   - the step",
        "   - the frequency ( number of clock cycle for each iteration )"}
                    .join("\n"));

    const double weight = field->getBitWeigth();
    const double rangeMax = field->getRangeMax();
    _start_box = addDoubleBox("Start", field->getBoundMin(), field->getBoundMax(), field->getRangeMin(), weight);
    _stop_box = addDoubleBox("Stop", field->getBoundMin(), field->getBoundMax(), rangeMax, weight);
    _step_box = field->isSigned() ? addDoubleBox("Step", field->getRangeMin(), rangeMax, weight, weight)
                                  : addDoubleBox("Step", -rangeMax, rangeMax, weight, weight);
    for (QDoubleSpinBox* box : {_start_box, _stop_box})
        readWholeEntries(box, box == _start_box ? "Start" : "Stop",
                         [this](const QString& text, double* value) { return readAsField(text, value); });
    readWholeEntries(_step_box, "Step", [this](const QString& text, double* value) { return readStep(text, value); });

    _cycles_box = addCyclesBox();

    onAccepted();
    updateUi();
}

QAutoIncrementObject::~QAutoIncrementObject() { onStop(); }

QDoubleSpinBox* QAutoIncrementObject::addDoubleBox(const QString& label, double min, double max, double value,
                                                   double step)
{
    // Set up before it is connected: the automation is unchanged when made.
    // It shows its value as the field shows a number.
    auto* box = new NumberBox(_field, this);
    // Float and double fields keep the spin box's default of two decimals,
    // other fields start with none; either gets as many more as its bit
    // weight (a scaled integer field steps by 0.01, say) and its initial
    // value need, so that neither is rounded. Decimals come first: the box
    // rounds its range and value to them.
    const _ICD__data_type_ type = _field->getDataType();
    if (type != ICD_DATATYPE__FLOAT && type != ICD_DATATYPE__DOUBLE)
        box->setDecimals(0);
    SpinBoxValues::showDecimalsOf(box, step);
    SpinBoxValues::showDecimalsOf(box, value);
    box->setRange(min, max);
    box->setValue(value);
    box->setSingleStep(step);
    connect(box, &QDoubleSpinBox::textChanged, this, &QAutomationObject::onValueChanged);
    _attributes.append({label, box});
    return box;
}

// A step is read as the field reads a value; an unsigned field's ramp also
// steps down, by a step whose magnitude the field reads.
bool QAutoIncrementObject::readStep(const QString& text, double* value) const
{
    if (readAsField(text, value))
        return true;
    if (!text.startsWith('-') || !readAsField(text.mid(1), value))
        return false;
    *value = -*value;
    return true;
}

QString QAutoIncrementObject::name() const { return "AutoIncrement"; }

QString QAutoIncrementObject::valueof(QWidget* widget)
{
    if (widget == _cycles_box)
        return AutomationsDocument::number(_cycles_box->value());
    // Every digit: the file must give the ramp back as it was set.
    for (QDoubleSpinBox* box : {_start_box, _stop_box, _step_box})
        if (widget == box)
            return AutomationsDocument::number(box->value());
    return QString();
}

bool QAutoIncrementObject::setValueof(QWidget* widget, QString value)
{
    // The file's value is what runs and what is saved again: the boxes widen
    // their ranges and decimals for it rather than round or clamp it.
    bool ok = false;
    if (widget == _cycles_box) {
        ok = SpinBoxValues::setFromFile(_cycles_box, value);
    } else if (widget == _start_box || widget == _stop_box || widget == _step_box) {
        ok = SpinBoxValues::setFromFile(static_cast<QDoubleSpinBox*>(widget), value);
    } else {
        return false;
    }
    if (ok)
        _changed = true;
    return ok;
}

QStringList QAutoIncrementObject::valuesBeyondTarget()
{
    const double start = _start_box->value();
    const double stop = _stop_box->value();
    const double step = _step_box->value();
    QStringList found;
    for (const QString& told : {beyondField("Start", start), beyondField("Stop", stop)})
        if (!told.isEmpty())
            found << told;
    // The values the engine gives when it passes the range's end (see
    // ICDUiEnhancedAutoIncrementObject::nextValue): the remainder can carry
    // a ramp past the other end of what the field holds.
    bool wraps = false;
    double wrapped = 0;
    if (step > 0 && start > stop) {
        wraps = true;
        wrapped = _field->getRangeMin() + std::fmod(start, step);
    } else if (step < 0 && stop > start) {
        wraps = true;
        wrapped = _field->getRangeMax() - std::fmod(stop, step);
    }
    if (wraps && beyondBounds(wrapped))
        found << QString("Step %1 wraps the ramp to %2, beyond %3")
                     .arg(numberText(step), numberText(wrapped), whatFieldHolds());
    cyclesBeyond(&found);
    return found;
}

void QAutoIncrementObject::onAccepted()
{
    _cycles = _cycles_box->value();
    _start = _start_box->value();
    _stop = _stop_box->value();
    _step = _step_box->value();
}

void QAutoIncrementObject::onRejected()
{
    _cycles_box->setValue(_cycles);
    _start_box->setValue(_start);
    _stop_box->setValue(_stop);
    _step_box->setValue(_step);
}

void QAutoIncrementObject::onExecute()
{
    onStop();
    if (_enabled) {
        onAccepted();
        _engine = new ICDUiEnhancedAutoIncrementObject(_message, _field->getName(), _step, _start, _stop, _cycles);
    }
    _changed = false;
}

void QAutoIncrementObject::onStop()
{
    delete _engine;
    _engine = nullptr;
}
