#pragma once

#include <QString>

#include <string>

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"

// The stem of the object names the Qt widget layer gives every widget it
// makes for a field in the default form: the message's abstract object name,
// the field's identifier form and "___FIELDTAG___". A decorator looks for
// the field's widgets with it and names the widgets it makes with it.
inline QString fieldWidgetStem(ICDMessage* message, ICDGenericMessageField* field)
{
    const std::string stem = message->getAbstractObjectName() + field->getUiIdentifierName() + "___FIELDTAG___";
    return QString::fromUtf8(stem.c_str(), static_cast<int>(stem.size()));
}
