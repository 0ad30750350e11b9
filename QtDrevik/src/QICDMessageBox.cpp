#include "QICDMessageBox.h"

#include <QMessageBox>

#include <utility>

namespace {

QICDMessageBox::WarningFunction& installedWarning()
{
    static QICDMessageBox::WarningFunction function;
    return function;
}

}  // namespace

void QICDMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    if (const WarningFunction& function = installedWarning()) {
        function(parent, title, text);
        return;
    }
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QICDMessageBox::WarningFunction QICDMessageBox::setWarningFunction(WarningFunction function)
{
    return std::exchange(installedWarning(), std::move(function));
}
