#include "FatalBox.h"

#include "TopLevelException.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

bool boxesAllowedHere()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return TopLevelException::useMsgBox && app != nullptr && QThread::currentThread() == app->thread();
}

void showFatalBox(const QString& message)
{
    if (!boxesAllowedHere())
        return;
    QMessageBox::critical(nullptr, "Fatal Error", message, QMessageBox::Ok);
}

void showCrashBox(const char* title, const char* report)
{
    if (!boxesAllowedHere())
        return;
    QMessageBox::critical(nullptr, QString::fromLocal8Bit(title), QString::fromLocal8Bit(report),
                          QMessageBox::Ok);
}
