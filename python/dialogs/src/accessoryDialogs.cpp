/*
 * Builds modal message, input and file dialogs from plain arguments and returns the user's choice
 * as a number or text. Each dialog lives on the stack of its method and goes through run, which
 * hands it to a replaceable function or to QICDMessageBox::exec. A cancelled text or file dialog
 * gives an empty string.
 */
#include "accessoryDialogs.h"

#include "QICDMessageBox.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <cstdio>

namespace {

// A local static is made on first use, so it is ready whatever the order in which other statics
// are initialised.
accessoryDialogs::ExecFunction& execFunction()
{
    static accessoryDialogs::ExecFunction function;
    return function;
}

// Maps the script's number to a button set; 2 and 6 give the same one, and a number above 6 gives
// NoButton.
QMessageBox::StandardButtons buttonsFor(unsigned int btn)
{
    switch (btn) {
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

QMessageBox::Icon iconFor(unsigned int icon)
{
    switch (icon) {
    case 1: return QMessageBox::Information;
    case 2: return QMessageBox::Warning;
    case 3: return QMessageBox::Critical;
    case 4: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

QString chosen(QFileDialog& dialog, int result)
{
    if (result != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty list instead of reading past its end.
    return dialog.selectedFiles().value(0);
}

} // namespace

accessoryDialogs::accessoryDialogs() : QWidget(nullptr)
{
    std::fputs("accessoryDialogs created", stdout);
    // The text has no line end, so it is flushed to appear at once.
    std::fflush(stdout);
}

// The widget is never deleted here, so it is not destroyed among the statics after the application
// object has gone.
accessoryDialogs* accessoryDialogs::instance()
{
    // Made on the GUI thread only, so the first call has no rival.
    static accessoryDialogs* const dialogs = new accessoryDialogs;
    return dialogs;
}

// Returns the previous function so that the caller can put it back; an empty one restores the
// default path in run.
accessoryDialogs::ExecFunction accessoryDialogs::setExecFunction(ExecFunction function)
{
    ExecFunction before = execFunction();
    execFunction() = std::move(function);
    return before;
}

int accessoryDialogs::run(QDialog* dialog)
{
    if (execFunction())
        return execFunction()(dialog);
    // With nobody at the screen the dialog is not shown and takes its cancel value.
    return QICDMessageBox::exec(dialog);
}

int accessoryDialogs::messageBox(const QString& caption, const QString& text, unsigned int btn,
                                 unsigned int icon)
{
    // The caption follows the application name with no separator: "App" and " - Info" give "App -
    // Info".
    QMessageBox box(iconFor(icon), QCoreApplication::applicationName() + caption, text, buttonsFor(btn),
                    nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    return run(&box);
}

// An accepted empty text and a cancelled dialog look the same to the caller.
QString accessoryDialogs::inputDialog(const QString& caption, const QString& label)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(QString());
    return run(&dialog) == QDialog::Accepted ? dialog.textValue() : QString();
}

QString accessoryDialogs::openFileDialog(const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(this, caption, dir, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Restricts the choice to one file that exists.
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosen(dialog, run(&dialog));
}

QString accessoryDialogs::saveFileDialog(const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(this, caption, dir, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile also admits a name that does not exist yet, as saving needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    return chosen(dialog, run(&dialog));
}

QString accessoryDialogs::dirDialog(const QString& caption, const QString& dir)
{
    QFileDialog dialog(this, caption, dir);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Setting the file mode resets the folders-only option: mode first.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosen(dialog, run(&dialog));
}
