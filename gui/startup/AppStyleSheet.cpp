/*
 * Builds the style text from a fixed message-box rule followed by the sheet's text, so that at
 * equal specificity the sheet's rules win.
 */
#include "AppStyleSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

QString AppStyleSheet::load(const QString& file)
{
    QString style = QString("QMessageBox { messagebox-text-interaction-flags: %1; }").arg(1);
    std::printf("%s\n", QDir::currentPath().toLocal8Bit().constData());
    QFile sheet(file);
    // An empty name or a missing file leaves the current folder alone and returns the fixed rule
    // only.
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
