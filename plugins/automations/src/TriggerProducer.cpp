/*
 * Offers the "Trigger" kind for a whole message only: without a message, or with a named field,
 * make_new() returns null. The global instance registers the kind from its constructor, before
 * main() runs.
 */
#include "TriggerProducer.h"

#include "ICDGenericMessageField.h"
#include "QTriggerObject.h"

TriggerProducer _triggerProducer;

TriggerProducer::TriggerProducer() : AutomationProducer("Trigger") {}

bool TriggerProducer::isDecorator() { return false; }

bool TriggerProducer::isValid(ICDMessage* message, QString field) { return message != nullptr && field.isEmpty(); }

QAutomationObject* TriggerProducer::make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                             QWidget* parent)
{
    const QString name = field != nullptr ? QString::fromStdString(field->getName()) : QString();
    if (!isValid(message, name))
        return nullptr;
    return new QTriggerObject(handler, message, parent);
}
