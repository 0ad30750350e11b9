/*
 * Offers the "WidgetLogger" decorator for read-only string fields. make_new() does not check the
 * field it is given directly: it passes the field's name to isValid(), which looks it up in the
 * message, so offering and making follow the same rule.
 */
#include "WidgetLoggerProducer.h"

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QWidgetLoggerObject.h"

WidgetLoggerProducer _WidgetLoggerProducer;

WidgetLoggerProducer::WidgetLoggerProducer() : AutomationProducer("WidgetLogger") {}

bool WidgetLoggerProducer::isDecorator() { return true; }

bool WidgetLoggerProducer::isValid(ICDMessage* message, QString field)
{
    if (message == nullptr)
        return false;
    ICDGenericMessageField* found = message->findMessageField(field.toUtf8().toStdString());
    return found != nullptr && found->isReadOnly() && found->getDataType() == ICD_DATATYPE__STRING;
}

QAutomationObject* WidgetLoggerProducer::make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field,
                                                  QWidget* parent)
{
    if (field == nullptr || !isValid(message, QString::fromStdString(field->getName())))
        return nullptr;
    return new QWidgetLoggerObject(message, field, parent);
}
