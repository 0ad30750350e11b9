#include "QICDMessageBox.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>

#include <utility>

namespace {

QICDMessageBox::WarningFunction& installedWarning()
{
    static QICDMessageBox::WarningFunction function;
    return function;
}

QICDMessageBox::DialogFunction& installedDialog()
{
    static QICDMessageBox::DialogFunction function;
    return function;
}

// The installed function's answer, or the real dialog's.
template <class Real>
QICDMessageBox::Answer ask(const QICDMessageBox::Dialog& dialog, Real real)
{
    if (const QICDMessageBox::DialogFunction& function = installedDialog())
        return function(dialog);
    return real();
}

QICDMessageBox::Dialog fileDialog(QICDMessageBox::Dialog::Kind kind, QWidget* parent, const QString& caption,
                                  const QString& dir, const QString& filter)
{
    QICDMessageBox::Dialog dialog;
    dialog.kind = kind;
    dialog.parent = parent;
    dialog.title = caption;
    dialog.dir = dir;
    dialog.filter = filter;
    return dialog;
}

QICDMessageBox::Answer pathAnswer(const QString& path)
{
    QICDMessageBox::Answer answer;
    answer.text = path;
    answer.accepted = !path.isEmpty();
    return answer;
}

}  // namespace

QICDMessageBox::DialogFunction QICDMessageBox::setDialogFunction(DialogFunction function)
{
    return std::exchange(installedDialog(), std::move(function));
}

QMessageBox::StandardButton QICDMessageBox::message(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton,
                                                    Qt::WindowFlags flags)
{
    Dialog dialog;
    dialog.kind = Dialog::Message;
    dialog.parent = parent;
    dialog.title = title;
    dialog.text = text;
    dialog.icon = icon;
    dialog.buttons = buttons;
    dialog.defaultButton = defaultButton;
    dialog.flags = flags;
    return ask(dialog, [&] {
               QMessageBox box(icon, title, text, buttons, parent);
               if (flags != Qt::WindowFlags())
                   box.setWindowFlags(flags);
               if (defaultButton != QMessageBox::NoButton)
                   box.setDefaultButton(defaultButton);
               Answer answer;
               answer.button = static_cast<QMessageBox::StandardButton>(box.exec());
               answer.accepted = true;
               return answer;
           })
        .button;
}

QString QICDMessageBox::getText(QWidget* parent, const QString& title, const QString& label,
                                QLineEdit::EchoMode echo, const QString& text, bool* ok)
{
    Dialog dialog;
    dialog.kind = Dialog::Input;
    dialog.parent = parent;
    dialog.title = title;
    dialog.text = label;
    dialog.echo = echo;
    const Answer answer = ask(dialog, [&] {
        Answer real;
        real.text = QInputDialog::getText(parent, title, label, echo, text, &real.accepted);
        return real;
    });
    if (ok)
        *ok = answer.accepted;
    return answer.accepted ? answer.text : QString();
}

QString QICDMessageBox::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter)
{
    return ask(fileDialog(Dialog::OpenFile, parent, caption, dir, filter),
               [&] { return pathAnswer(QFileDialog::getOpenFileName(parent, caption, dir, filter)); })
        .text;
}

QStringList QICDMessageBox::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                             const QString& filter)
{
    return ask(fileDialog(Dialog::OpenFiles, parent, caption, dir, filter), [&] {
               Answer answer;
               answer.files = QFileDialog::getOpenFileNames(parent, caption, dir, filter);
               answer.accepted = !answer.files.isEmpty();
               return answer;
           })
        .files;
}

QString QICDMessageBox::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter)
{
    return ask(fileDialog(Dialog::SaveFile, parent, caption, dir, filter),
               [&] { return pathAnswer(QFileDialog::getSaveFileName(parent, caption, dir, filter)); })
        .text;
}

QString QICDMessageBox::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return ask(fileDialog(Dialog::Folder, parent, caption, dir, QString()), [&] {
               return pathAnswer(QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly));
           })
        .text;
}

QFont QICDMessageBox::getFont(bool* ok, const QFont& initial, QWidget* parent, const QString& title)
{
    Dialog dialog;
    dialog.kind = Dialog::Font;
    dialog.parent = parent;
    dialog.title = title;
    dialog.font = initial;
    const Answer answer = ask(dialog, [&] {
        Answer real;
        real.font = QFontDialog::getFont(&real.accepted, initial, parent, title);
        return real;
    });
    if (ok)
        *ok = answer.accepted;
    return answer.accepted ? answer.font : initial;
}

void QICDMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    if (const WarningFunction& function = installedWarning()) {
        function(parent, title, text);
        return;
    }
    message(parent, title, text, QMessageBox::Warning, QMessageBox::Ok);
}

QICDMessageBox::WarningFunction QICDMessageBox::setWarningFunction(WarningFunction function)
{
    return std::exchange(installedWarning(), std::move(function));
}
