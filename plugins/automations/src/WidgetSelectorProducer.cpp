/*
 * Offers the "WidgetSelector" decorator for any field that the message finds by name, whatever its
 * type and whether or not it is read-only. A null field or an unknown name makes make_new() return
 * null.
 */
#include "WidgetSelectorProducer.h"

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QWidgetSelectorObject.h"

WidgetSelectorProducer _widgetselectorProducer;

WidgetSelectorProducer::WidgetSelectorProducer() : AutomationProducer("WidgetSelector") {}

bool WidgetSelectorProducer::isDecorator() { return true; }

bool WidgetSelectorProducer::isValid(ICDMessage* message, QString field)
{
    return message != nullptr && message->findMessageField(field.toUtf8().toStdString()) != nullptr;
}

QAutomationObject* WidgetSelectorProducer::make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field,
                                                    QWidget* parent)
{
    if (field == nullptr || !isValid(message, QString::fromStdString(field->getName())))
        return nullptr;
    return new QWidgetSelectorObject(message, field, parent);
}
