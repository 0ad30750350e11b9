#pragma once

#include "AutomationProducer.h"

// The producer of the trigger kind "Trigger": an engine kind, for any whole
// message.
class TriggerProducer : public AutomationProducer {
public:
    TriggerProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;
};

// The library's one instance, registered while the library loads.
extern TriggerProducer _triggerProducer;
