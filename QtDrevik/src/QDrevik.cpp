#include "QDrevik.h"

#include "QICDFormWriter.h"

QDrevik::QDrevik(std::string name) : Drevik(std::move(name)) {}

QDrevik::~QDrevik() = default;

std::string QDrevik::getDefaultUi()
{
    return QICDFormWriter::handlerUi(this);
}
