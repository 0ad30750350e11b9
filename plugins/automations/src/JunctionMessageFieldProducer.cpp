/*
 * Makes an object that belongs to a whole message rather than to one of its fields, so it is valid
 * only with a message and an empty field name.
 */
#include "JunctionMessageFieldProducer.h"

#include "ICDGenericMessageField.h"
#include "QJunctionMessageFieldObject.h"

JunctionMessageFieldProducer _junctionmessagefieldproducer;

JunctionMessageFieldProducer::JunctionMessageFieldProducer() : AutomationProducer("JunctionMessageField") {}

bool JunctionMessageFieldProducer::isDecorator() { return true; }

bool JunctionMessageFieldProducer::isValid(ICDMessage* message, QString field)
{
    return message != nullptr && field.isEmpty();
}

QAutomationObject* JunctionMessageFieldProducer::make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field,
                                                          QWidget* parent)
{
    // No field gives an empty name, which isValid accepts; a field named "speed" would give null.
    const QString name = field ? QString::fromStdString(field->getName()) : QString();
    if (!isValid(message, name))
        return nullptr;
    return new QJunctionMessageFieldObject(message, parent);
}
