#include "TevlinMainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

#include "QICDMessageBox.h"
#include "ui_TevlinMainWindow.h"

namespace {

QMessageBox::Icon boxIcon(uint icon_flag)
{
    switch (icon_flag) {
    case 1: return QMessageBox::Information;
    case 2: return QMessageBox::Warning;
    case 3: return QMessageBox::Critical;
    case 4: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

// The numbering of the Windows message box styles; 6 shows the buttons of 2.
QMessageBox::StandardButtons boxButtons(uint btn_flag)
{
    switch (btn_flag) {
    case 0: return QMessageBox::Ok;
    case 1: return QMessageBox::Ok | QMessageBox::Cancel;
    case 2:
    case 6: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case 3: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case 4: return QMessageBox::Yes | QMessageBox::No;
    case 5: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::NoButton;
    }
}

}  // namespace

TevlinMainWindow::TevlinMainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_TevlinMainWindow)
{
}

TevlinMainWindow::~TevlinMainWindow()
{
    delete ui;
}

void TevlinMainWindow::setApplicationData(QString value)
{
    qputenv("APPDATA", value.toLocal8Bit());
}

QString TevlinMainWindow::getApplicationData()
{
    if (!qEnvironmentVariableIsSet("APPDATA"))
        return QString();
    return QString::fromLocal8Bit(qgetenv("APPDATA"));
}

int TevlinMainWindow::messageBox(QString caption, QString text, uint btn_flag, uint icon_flag)
{
    // No parent; the fixed-size hint only matters where boxes can be resized.
    const Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
    return QICDMessageBox::message(nullptr, QCoreApplication::applicationName() + caption, text, boxIcon(icon_flag),
                                   boxButtons(btn_flag), QMessageBox::NoButton, flags);
}

QString TevlinMainWindow::inputDialog(QString caption, QString text)
{
    return QICDMessageBox::getText(this, caption, text, QLineEdit::Normal, QString());
}

QString TevlinMainWindow::openFileDialog(QString caption, QString dir, QString filters)
{
    return QICDMessageBox::getOpenFileName(this, caption, dir, filters);
}

QString TevlinMainWindow::saveFileDialog(QString caption, QString dir, QString filters)
{
    return QICDMessageBox::getSaveFileName(this, caption, dir, filters);
}

QString TevlinMainWindow::dirDialog(QString caption, QString dir)
{
    return QICDMessageBox::getExistingDirectory(this, caption, dir);
}

QString appendPath(const QString& a, const QString& b)
{
    return QDir::cleanPath(a + QDir::separator() + b);
}

QString setFilePathFromStringList(QStringList parts)
{
    if (parts.isEmpty())
        return QString();
    QString path = parts.takeFirst();
    for (const QString& part : parts)
        path = appendPath(path, part);
    return path;
}
