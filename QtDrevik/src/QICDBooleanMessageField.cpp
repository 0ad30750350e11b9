#include "QICDBooleanMessageField.h"

QICDBooleanMessageField::~QICDBooleanMessageField() = default;

std::string QICDBooleanMessageField::getDefaultUi() { return std::string(); }
