/*
 * Makes loop automations for whole messages. One file-level producer object is constructed at
 * load, and its factory returns a QLoopObject only for a non-periodic message with no field name.
 */
#include "LoopProducer.h"

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QLoopObject.h"

LoopProducer _loopProducer;

LoopProducer::LoopProducer() : AutomationProducer("Loop") {}

bool LoopProducer::isDecorator() { return false; }

bool LoopProducer::isValid(ICDMessage* message, QString field)
{
    return message != nullptr && !message->isPeriodic() && field.isEmpty();
}

QAutomationObject* LoopProducer::make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field,
                                          QWidget* parent)
{
    // A null field gives an empty name, which is the only name isValid accepts.
    const QString name = field != nullptr ? QString::fromStdString(field->getName()) : QString();
    if (!isValid(message, name))
        return nullptr;
    return new QLoopObject(message, parent);
}
