#pragma once

#include "AutomationProducer.h"

// The producer of the ramp kind "AutoIncrement": an engine kind, for a
// numeric field (16- or 32-bit integer, float, double) of a message that is
// not request-type.
class AutoIncrementProducer : public AutomationProducer {
public:
    AutoIncrementProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;
};

// The library's one instance, registered while the library loads.
extern AutoIncrementProducer _autoincrementProducer;
