/*
 * Has QICDFormWriter choose the widget from this field's own settings.
 */
#include "QICDEnumMessageField.h"

#include "QICDFormWriter.h"

QICDEnumMessageField::~QICDEnumMessageField() = default;

std::string QICDEnumMessageField::getDefaultUi() { return QICDFormWriter::enumFieldUi(this); }
