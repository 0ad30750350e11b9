/*
 * Passes the field itself to QICDFormWriter, which writes its form text.
 */
#include "QICDBooleanMessageField.h"

#include "QICDFormWriter.h"

QICDBooleanMessageField::~QICDBooleanMessageField() = default;

std::string QICDBooleanMessageField::getDefaultUi() { return QICDFormWriter::booleanFieldUi(this); }
