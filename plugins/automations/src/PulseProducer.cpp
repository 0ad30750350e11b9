/*
 * Makes pulse automations for one field of a message. One file-level producer object is
 * constructed at load, and both the check and the factory leave the verdict to
 * ICDUiPulseObject::isValid.
 */
#include "PulseProducer.h"

#include "ICDGenericMessageField.h"
#include "ICDUiPulseObject.h"
#include "QPulseObject.h"

PulseProducer _pulseProducer;

PulseProducer::PulseProducer() : AutomationProducer("Pulse") {}

bool PulseProducer::isDecorator() { return false; }

bool PulseProducer::isValid(ICDMessage* message, QString field)
{
    return ICDUiPulseObject::isValid(message, field.toUtf8().toStdString());
}

QAutomationObject* PulseProducer::make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field,
                                           QWidget* parent)
{
    // The null test comes first because the field's name is read next.
    if (field == nullptr || !ICDUiPulseObject::isValid(message, field->getName()))
        return nullptr;
    return new QPulseObject(message, field, parent);
}
