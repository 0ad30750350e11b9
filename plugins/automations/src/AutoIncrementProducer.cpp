/*
 * Supplies the engine kind "AutoIncrement": isValid leaves the decision to the automation's own
 * check, and make_new applies the same check before it builds anything.
 */
#include "AutoIncrementProducer.h"

#include "ICDGenericMessageField.h"
#include "ICDUiEnhancedAutoIncrementObject.h"
#include "QAutoIncrementObject.h"

AutoIncrementProducer _autoincrementProducer;

AutoIncrementProducer::AutoIncrementProducer() : AutomationProducer("AutoIncrement") {}

bool AutoIncrementProducer::isDecorator() { return false; }

bool AutoIncrementProducer::isValid(ICDMessage* message, QString field)
{
    return ICDUiEnhancedAutoIncrementObject::isValid(message, field.toUtf8().toStdString());
}

QAutomationObject* AutoIncrementProducer::make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field,
                                                   QWidget* parent)
{
    // The null test has to come first, as the name is read from the field. A refused field gives
    // null.
    if (field == nullptr || !isValid(message, QString::fromStdString(field->getName())))
        return nullptr;
    return new QAutoIncrementObject(message, field, parent);
}
