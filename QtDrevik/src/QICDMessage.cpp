#include "QICDMessage.h"

#include "QICDFormWriter.h"

#include <QDebug>
#include <QString>

#include "icdabstractraw.h"

QICDMessage::QICDMessage(unsigned int id, std::string name, unsigned long long bits, bool periodic,
                         bool isRequest)
    : ICDMessage(id, name, bits, periodic, isRequest)
{
    deliversLikeItsBases(typeid(QICDMessage));
    qDebug().noquote() << QString("Message %1 Number of Byte: %2")
                              .arg(QString::fromStdString(name))
                              .arg(ICDAbstractRaw::getNumOfByte(bits));
    // Field widgets of the form are named after this, so it must differ
    // between messages of different ids, whatever their names.
    _abstract_object_name = QICDFormWriter::messageObjectName(id);
}

QICDMessage::~QICDMessage() = default;

std::string QICDMessage::getDefaultUi() { return QICDFormWriter::messageUi(this); }
