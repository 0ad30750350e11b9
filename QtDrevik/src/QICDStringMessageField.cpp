#include "QICDStringMessageField.h"

QICDStringMessageField::~QICDStringMessageField() = default;

std::string QICDStringMessageField::getDefaultUi() { return std::string(); }
