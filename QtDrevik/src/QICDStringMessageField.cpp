/*
 * Gets the default UI of a string field from QICDFormWriter.
 */
#include "QICDStringMessageField.h"

#include "QICDFormWriter.h"

QICDStringMessageField::~QICDStringMessageField() = default;

std::string QICDStringMessageField::getDefaultUi() { return QICDFormWriter::stringFieldUi(this); }
