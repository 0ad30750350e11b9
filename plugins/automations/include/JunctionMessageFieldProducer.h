#pragma once

#include "AutomationProducer.h"

// The producer of the junction kind "JunctionMessageField": a decorator of a
// message (not of a field), which a message may carry several times.
class JunctionMessageFieldProducer : public AutomationProducer {
public:
    JunctionMessageFieldProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;
};

// The library's one instance, registered while the library loads.
extern JunctionMessageFieldProducer _junctionmessagefieldproducer;
