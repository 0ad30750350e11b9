/*
 * Offers the coordinate widget for fields of type double only. make_new applies the same test as
 * isValid and returns null when it fails.
 */
#include "GeoCoordProducer.h"

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QWidgetGeoCoordsObject.h"

GeoCoordProducer _geocoordProducer;

GeoCoordProducer::GeoCoordProducer() : AutomationProducer("WidgetGeoCoordinate") {}

bool GeoCoordProducer::isDecorator() { return true; }

bool GeoCoordProducer::isValid(ICDMessage* message, QString field)
{
    if (message == nullptr)
        return false;
    ICDGenericMessageField* found = message->findMessageField(field.toUtf8().toStdString());
    return found != nullptr && found->getDataType() == ICD_DATATYPE__DOUBLE;
}

QAutomationObject* GeoCoordProducer::make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field,
                                              QWidget* parent)
{
    // The null test must come first, as getName is called on the field. The name is then looked up
    // in the message, so a field whose name the message lacks is refused.
    if (field == nullptr || !isValid(message, QString::fromStdString(field->getName())))
        return nullptr;
    return new QWidgetGeoCoordsObject(message, field, parent);
}
