#include "AppStyleSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

QString builtInStyle() { return QString("QMessageBox { messagebox-text-interaction-flags: %1; }").arg(1); }

}  // namespace

QString AppStyleSheet::read(const QString& file)
{
    QString style = builtInStyle();
    QFile sheet(file);
    if (!file.isEmpty() && sheet.exists() && sheet.open(QIODevice::ReadOnly))
        style += QString::fromUtf8(sheet.readAll());
    return style;
}

QString AppStyleSheet::load(const QString& file)
{
    QString style = builtInStyle();
    std::printf("%s\n", QDir::currentPath().toLocal8Bit().constData());
    QFile sheet(file);
    if (!file.isEmpty() && sheet.exists()) {
        std::printf("Loading style sheet %s\n", file.toLocal8Bit().constData());
        QDir::setCurrent(QFileInfo(file).absolutePath());
        std::printf("Current directory changed in %s\n", QDir::currentPath().toLocal8Bit().constData());
        if (sheet.open(QIODevice::ReadOnly))
            style += QString::fromUtf8(sheet.readAll());
    }
    std::fflush(stdout);
    return style;
}
