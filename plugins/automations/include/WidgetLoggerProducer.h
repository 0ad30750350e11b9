#pragma once

#include "AutomationProducer.h"

// The producer of the decorator "WidgetLogger": for a read-only string field.
class WidgetLoggerProducer : public AutomationProducer {
public:
    WidgetLoggerProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;
};

// The library's one instance, registered while the library loads.
extern WidgetLoggerProducer _WidgetLoggerProducer;
