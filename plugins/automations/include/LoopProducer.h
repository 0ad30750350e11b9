#pragma once

#include "AutomationProducer.h"

// The producer of the loop kind "Loop": an engine kind, for a whole message
// that is not periodic.
class LoopProducer : public AutomationProducer {
public:
    LoopProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;
};

// The library's one instance, registered while the library loads.
extern LoopProducer _loopProducer;
