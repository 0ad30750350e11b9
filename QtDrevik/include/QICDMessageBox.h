#pragma once

#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

// Every message box and standard dialog of the program goes through here, so
// that a test can answer them without a display: install a function of your
// own, and the calls below hand it a description of the dialog instead of
// showing one. All calls run on the GUI thread.
//
// When nobody is at the screen (nobodyToAnswer) no dialog waits for a click:
// each writes its title and text on one line to the error stream and takes
// the answer that changes nothing (the button Escape would press, an empty
// text or path, a cancelled dialog). An installed function still comes first.
class QICDMessageBox {
public:
    // The program says once, before any dialog, how it runs:
    // `unattendedMode` for its batch and console modes; and unattended
    // again when a signal ends a run, whose end waits for nobody.
    static void declareRun(bool unattendedMode);

    // The one place that decides whether somebody can answer a dialog:
    // nobody in a declared batch or console run, nor in any declared run on
    // the offscreen platform. Before a run is declared (a test program of
    // its own, which answers its dialogs itself) somebody is. Any thread.
    static bool nobodyToAnswer();

    // Runs a dialog that has its own exec(): the dialog's exec(), or, with
    // nobody to answer, the one-line note and the dialog's cancel value
    // (QDialog::Rejected; for a message box, the button Escape would press).
    // Dialogs run this way do not reach the installed dialog function.
    static int exec(QDialog* dialog);

    // What was asked. Fields that a kind does not use stay empty.
    struct Dialog {
        enum Kind { Message, Input, OpenFile, OpenFiles, SaveFile, Folder, Font };
        Kind kind = Message;
        QWidget* parent = nullptr;
        QString title;
        QString text;    // message text, or the input's label
        QString dir;     // starting folder of the file and folder dialogs
        QString filter;  // name filters of the file dialogs
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        Qt::WindowFlags flags;                         // window flags of a message box, when given
        QLineEdit::EchoMode echo = QLineEdit::Normal;  // input
        QFont font;                                    // initial font of the font dialog
    };

    // The answer: the button that closed a message box; the text of an input,
    // the path of a file or folder dialog; the files of a multiple choice;
    // the font. `accepted` is false for a cancelled dialog.
    struct Answer {
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QString text;
        QStringList files;
        QFont font;
        bool accepted = false;
    };

    using DialogFunction = std::function<Answer(const Dialog& dialog)>;

    // Installs `function` (an empty one brings the real dialogs back) and
    // gives back the one installed before.
    static DialogFunction setDialogFunction(DialogFunction function);

    // A modal message box with the icon, buttons and default button given;
    // the standard button that closed it. `flags` replace the box's window
    // flags when not empty.
    static QMessageBox::StandardButton message(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                               Qt::WindowFlags flags = Qt::WindowFlags());

    // A one-line text input; `ok` (when given) tells whether it was accepted.
    // Empty text when cancelled.
    static QString getText(QWidget* parent, const QString& title, const QString& label,
                           QLineEdit::EchoMode echo = QLineEdit::Normal, const QString& text = QString(),
                           bool* ok = nullptr);

    // The standard file and folder dialogs: the chosen path(s), empty when cancelled.
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);
    static QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter);
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);

    // The font dialog; `ok` tells whether a font was chosen (else `initial` comes back).
    static QFont getFont(bool* ok, const QFont& initial, QWidget* parent, const QString& title);

    // A modal warning box with one OK button.
    static void warning(QWidget* parent, const QString& title, const QString& text);

    // The former seam of the warning box alone; when installed it takes the
    // warnings before the dialog function does. Called with the box's
    // parent, title and text.
    using WarningFunction = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    static WarningFunction setWarningFunction(WarningFunction function);
};
