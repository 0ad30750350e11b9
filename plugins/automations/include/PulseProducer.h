#pragma once

#include "AutomationProducer.h"

// The producer of the pulse kind "Pulse": an engine kind, for a boolean or
// 16- or 32-bit integer field of a message that is not request-type.
class PulseProducer : public AutomationProducer {
public:
    PulseProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;
};

// The library's one instance, registered while the library loads.
extern PulseProducer _pulseProducer;
