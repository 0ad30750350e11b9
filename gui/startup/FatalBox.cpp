/*
 * Shows the last message boxes of a run, each behind the same check, which returns silently where
 * a box is not allowed.
 */
#include "FatalBox.h"

#include "TopLevelException.h"

#include "QICDMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

bool boxesAllowedHere()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // The null test must precede app->thread(), since a message can arrive before the application
    // object exists.
    return TopLevelException::useMsgBox && app != nullptr && QThread::currentThread() == app->thread();
}

void showFatalBox(const QString& message)
{
    if (!boxesAllowedHere())
        return;
    QICDMessageBox::message(nullptr, "Fatal Error", message, QMessageBox::Critical, QMessageBox::Ok);
}

void showCrashBox(const char* title, const char* report)
{
    if (!boxesAllowedHere())
        return;
    QICDMessageBox::message(nullptr, QString::fromLocal8Bit(title), QString::fromLocal8Bit(report),
                            QMessageBox::Critical, QMessageBox::Ok);
}
