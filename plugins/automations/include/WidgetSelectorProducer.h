#pragma once

#include "AutomationProducer.h"

// The producer of the decorator "WidgetSelector": for any field of a message.
class WidgetSelectorProducer : public AutomationProducer {
public:
    WidgetSelectorProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;
};

// The library's one instance, registered while the library loads.
extern WidgetSelectorProducer _widgetselectorProducer;
