#include "QICDEnumMessageField.h"

QICDEnumMessageField::~QICDEnumMessageField() = default;

std::string QICDEnumMessageField::getDefaultUi() { return std::string(); }
