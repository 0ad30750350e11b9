#include "QDrevik.h"

#include "QICDFormWriter.h"

QDrevik::QDrevik(std::string name) : Drevik(std::move(name)) {}

QDrevik::~QDrevik()
{
    // The dispatcher thread may be delivering into this handler: it must be
    // stopped before this class's part of the object goes away.
    stopDispatcher();
}

std::string QDrevik::getDefaultUi()
{
    return QICDFormWriter::handlerUi(this);
}
