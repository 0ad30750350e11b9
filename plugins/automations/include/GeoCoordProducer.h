#pragma once

#include "AutomationProducer.h"

// The producer of the decorator "WidgetGeoCoordinate": for a double field.
class GeoCoordProducer : public AutomationProducer {
public:
    GeoCoordProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;
};

// The library's one instance, registered while the library loads.
extern GeoCoordProducer _geocoordProducer;
