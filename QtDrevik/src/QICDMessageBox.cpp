/*
 * Puts one gate in front of Qt's modal dialogs, so that the same calls work with a user, with a
 * replacement function or with nobody to answer. A call packs its arguments into a Dialog and
 * passes it to ask() with a lambda that opens the real dialog. ask() tries the installed function,
 * then the unattended answer, and runs the lambda last. The caller then unpacks the Answer. exec()
 * serves dialogs built elsewhere and does not consult the installed functions. The declared run
 * and both installed functions are shared by the whole process.
 */
#include "QICDMessageBox.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMetaEnum>

#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// How the program declared its run (QICDMessageBox::declareRun).
enum Run { Undeclared, Attended, Unattended };
// Until declareRun() is called dialogs are shown, even on the offscreen platform.
std::atomic<int> g_run{Undeclared};

QICDMessageBox::WarningFunction& installedWarning()
{
    // Built on first use, so a setter that runs during static initialisation finds it constructed.
    // The reference lets the setter swap it in place.
    static QICDMessageBox::WarningFunction function;
    return function;
}

QICDMessageBox::DialogFunction& installedDialog()
{
    static QICDMessageBox::DialogFunction function;
    return function;
}

QMetaEnum buttonNames()
{
    const QMetaObject& box = QMessageBox::staticMetaObject;
    return box.enumerator(box.indexOfEnumerator("StandardButtons"));
}

// The button Escape would press, as Qt picks it: a rejecting button, else
// No, else the only button; a box without buttons gets Qt's OK.
QMessageBox::StandardButton escapeButton(QMessageBox::StandardButtons buttons)
{
    // The order decides: Yes, No and Cancel together give Cancel, while Yes and No give No.
    for (QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::Close, QMessageBox::Abort,
                                               QMessageBox::No})
        if (buttons.testFlag(button))
            return button;
    if (buttons == QMessageBox::NoButton)
        return QMessageBox::Ok;
    // A single button is a single bit: Ok is 0x400, and 0x400 & 0x3FF is 0. Ok with Save is 0xC00,
    // and 0xC00 & 0xBFF leaves 0x800, so there is no only button. Zero would pass this test too,
    // which is why it is handled before.
    const int bits = int(buttons);
    if ((bits & (bits - 1)) == 0)
        return static_cast<QMessageBox::StandardButton>(bits);
    return QMessageBox::NoButton;
}

QString buttonName(QMessageBox::StandardButton button)
{
    const char* key = buttonNames().valueToKey(button);
    return key ? QString(key) : QString("no button");
}

// The one line that stands for a dialog nobody can answer.
void writeUnanswered(const QString& title, const QString& text, const QString& taken)
{
    QString line = title;
    if (!text.isEmpty())
        line += (line.isEmpty() ? "" : ": ") + text;
    // Trimmed before the line breaks are replaced, so that one dialog stays one line. Title "Save"
    // and text "Disk full\nRetry?" become "Save: Disk full Retry?".
    line = line.trimmed();
    line.replace(QChar('\n'), QChar(' '));
    std::fprintf(stderr, "WARNING:: %s -> %s (nobody to answer)\n", line.toLocal8Bit().constData(),
                 taken.toLocal8Bit().constData());
    std::fflush(stderr);
}

// With nobody to answer: the line, and the answer that changes nothing.
QICDMessageBox::Answer unanswered(const QICDMessageBox::Dialog& dialog)
{
    using D = QICDMessageBox::Dialog;
    QICDMessageBox::Answer answer;
    QString text = dialog.text;
    QString taken = "cancelled";
    switch (dialog.kind) {
    case D::Message:
        answer.button = escapeButton(dialog.buttons);
        // A pressed button is a full answer, even when that button is Cancel. The other kinds
        // leave accepted at its default.
        answer.accepted = true;
        taken = buttonName(answer.button);
        break;
    case D::OpenFile:
    case D::OpenFiles:
    case D::SaveFile:
    case D::Folder:
        // A file dialog has no text of its own, so the line reports the folder it would have
        // opened in.
        text = dialog.dir;
        break;
    case D::Font:
        answer.font = dialog.font;
        break;
    case D::Input:
        break;
    }
    writeUnanswered(dialog.title, text, taken);
    return answer;
}

// The installed function's answer; else, with nobody there, the answer that
// changes nothing; else the real dialog's.
template <class Real>
QICDMessageBox::Answer ask(const QICDMessageBox::Dialog& dialog, Real real)
{
    // Asked first, so an installed function also answers in an unattended run, and no line is
    // written then.
    if (const QICDMessageBox::DialogFunction& function = installedDialog())
        return function(dialog);
    if (QICDMessageBox::nobodyToAnswer())
        return unanswered(dialog);
    // The Qt dialog is created inside this call, so the two paths above never construct one.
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
    // Qt's file dialogs return an empty path when cancelled, so emptiness is the sign of a
    // refusal.
    answer.accepted = !path.isEmpty();
    return answer;
}

}  // namespace

void QICDMessageBox::declareRun(bool unattendedMode)
{
    g_run = unattendedMode ? Unattended : Attended;
}

bool QICDMessageBox::nobodyToAnswer()
{
    switch (g_run.load()) {
    case Undeclared:
        return false;
    case Unattended:
        return true;
    default:
        // Even an attended run has nobody at the offscreen platform. The name is read at each
        // call, so declareRun() may come before the application object exists.
        return QGuiApplication::platformName() == QLatin1String("offscreen");
    }
}

// The dialog must not be null. With nobody to answer it is never shown, and the result has the
// form the real exec() would give: a button value for a message box, Rejected for the others.
int QICDMessageBox::exec(QDialog* dialog)
{
    if (!nobodyToAnswer())
        return dialog->exec();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        const QMessageBox::StandardButton button = escapeButton(box->standardButtons());
        writeUnanswered(box->windowTitle(), box->text(), buttonName(button));
        return button;
    }
    QString text;
    if (auto* input = qobject_cast<QInputDialog*>(dialog))
        text = input->labelText();
    else if (auto* files = qobject_cast<QFileDialog*>(dialog))
        text = files->directory().absolutePath();
    writeUnanswered(dialog->windowTitle(), text, "cancelled");
    return QDialog::Rejected;
}

QICDMessageBox::DialogFunction QICDMessageBox::setDialogFunction(DialogFunction function)
{
    // The previous function is handed back so that the caller can restore it. Setting an empty one
    // returns ask() to its other two paths.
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
               // setWindowFlags() replaces the whole set, so empty flags are not passed on: they
               // would wipe those the box chose for itself.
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
        // The starting text goes to the real dialog alone; the Dialog given to an installed
        // function carries the label but not this text.
        real.text = QInputDialog::getText(parent, title, label, echo, text, &real.accepted);
        return real;
    });
    if (ok)
        *ok = answer.accepted;
    // Refused and accepted-but-empty input both give an empty string, so a caller who must tell
    // them apart needs ok.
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
               // Cancelling gives an empty list, which counts as not accepted.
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
    // A refusal returns the caller's own font, whatever font the answer holds.
    return answer.accepted ? answer.font : initial;
}

void QICDMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    // This function takes the warning completely, ahead of any dialog function. Without it the
    // warning goes through message() and ask() like other boxes, and with nobody there its single
    // button gives Ok.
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
