#include "QLoopObject.h"

#include <QSpinBox>
#include <QStringList>

#include "AutomationsDocument.h"
#include "SpinBoxValues.h"
#include "ICDUiLoopObject.h"

QLoopObject::QLoopObject(ICDMessage* message, QWidget* parent) : QAutomationObject(message, nullptr, parent)
{
    setHelpText(QStringList{"It returns an automation object able to loop a message writing",
                            "The loop is intended as the sending activities of the requested message every a "
                            "gived number of clock cycle times"}
                    .join("\n"));
    _cycles_box = addCyclesBox();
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
    delete _engine;
    _engine = nullptr;
}
