#include "QPyScriptFrame.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostInfo>

QString QPyScriptFrame::getTestHeader(QString script)
{
    const QString stars(43, QChar('*'));
    QString header;
    header += stars + "\n";
    header += "* Script  : " + QFileInfo(script).fileName() + "\n";
    header += "* Date    : " + QDateTime::currentDateTime().toString(Qt::TextDate) + "\n";
    header += "* Host    : " + QHostInfo::localHostName() + "\n";
    header += stars + "\n";
    return header;
}
