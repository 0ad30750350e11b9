/*
 * Sends one message repeatedly, at a distance counted in clock cycles. The spin box holds the
 * count being edited and _cycles the accepted one; onAccepted() and onRejected() copy between
 * them. onExecute() drops the running engine and, if the loop is enabled, accepts the box's count
 * and builds a new engine from it.
 */
#include "QLoopObject.h"

#include <QSpinBox>
#include <QStringList>

#include "AutomationsDocument.h"
#include "SpinBoxValues.h"
#include "ICDMessage.h"
#include "ICDUiLoopObject.h"

#include <cstdint>

QLoopObject::QLoopObject(ICDMessage* message, QWidget* parent) : QAutomationObject(message, nullptr, parent)
{
    setHelpText(QStringList{"It returns an automation object able to loop a message writing",
                            "The loop is intended as the sending activities of the requested message every a "
                            "gived number of clock cycle times"}
                    .join("\n"));
    _cycles_box = addCyclesBox();
    // Takes the box's initial count as accepted, so that a reject before the first accept has a
    // value to go back to.
    onAccepted();
    updateUi();
}

QLoopObject::~QLoopObject() { onStop(); }

QString QLoopObject::name() const { return "Loop"; }

QString QLoopObject::valueof(QWidget* widget)
{
    return widget == _cycles_box ? AutomationsDocument::number(_cycles_box->value()) : QString();
}

bool QLoopObject::setValueof(QWidget* widget, QString value)
{
    if (widget != _cycles_box)
        return false;
    const bool ok = SpinBoxValues::setFromFile(_cycles_box, value);
    if (ok)
        _changed = true;
    return ok;
}

QStringList QLoopObject::valuesBeyondTarget()
{
    QStringList found;
    cyclesBeyond(&found);
    const int cycles = _cycles_box->value();
    const std::uint32_t clock = ICDUiLoopObject::cyclePeriodOf(_message);
    // Widened to 64 bits before multiplying: 5000000 cycles of 1000 us make 5000000000, which 32
    // bits cannot hold. A negative count would turn into a huge unsigned one, so the test below
    // also asks for cycles above 0.
    const std::uint64_t period = std::uint64_t(static_cast<std::uint32_t>(cycles)) * clock;
    if (cycles > 0 && period > ICDUiLoopObject::kLongestPeriod)
        found << QString("Clock cycles %1 of %2 us make a period of %3 us, beyond what message '%4' holds (up to %5 "
                         "us); its own period is %5 us")
                     .arg(AutomationsDocument::number(cycles), QString::number(clock), QString::number(period),
                          QString::fromStdString(_message->getName()),
                          QString::number(ICDUiLoopObject::kLongestPeriod));
    return found;
}

void QLoopObject::onAccepted() { _cycles = _cycles_box->value(); }

void QLoopObject::onRejected() { _cycles_box->setValue(_cycles); }

void QLoopObject::onExecute()
{
    onStop();
    if (_enabled) {
        onAccepted();
        _engine = new ICDUiLoopObject(_message, _cycles);
    }
    _changed = false;
}

void QLoopObject::onStop()
{
    // Deleting null does nothing, so this may run with no engine, as on the first execute; the
    // reset keeps the destructor from deleting twice.
    delete _engine;
    _engine = nullptr;
}
