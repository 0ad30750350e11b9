#pragma once
// The standard dialogs that scripts open through `_brellis`: a message box, a
// one-line text input, and the open-file, save-file and folder choosers.
//
// One instance exists per process, made on the GUI thread by the first
// dialog call and never shown; it parents the input and file dialogs. Every
// dialog is built as an object and run through one replaceable function
// (by default the program's dialog seam, QICDMessageBox::exec), through
// which tests inspect and answer them.

#include <QString>
#include <QWidget>

#include <functional>

class QDialog;

class accessoryDialogs : public QWidget
{
    Q_OBJECT

public:
    // Runs a built dialog modally and returns its result code.
    using ExecFunction = std::function<int(QDialog* dialog)>;

    // The process's instance, made (without parent) at the first call.
    // GUI thread only.
    static accessoryDialogs* instance();

    // Installs `function` (an empty one brings the default back) and returns the
    // one installed before. GUI thread only.
    static ExecFunction setExecFunction(ExecFunction function);

    // The pressed button's standard-button value. The title is the
    // application name followed by the caption.
    int messageBox(const QString& caption, const QString& text, unsigned int btn, unsigned int icon);
    // The text entered; empty when cancelled.
    QString inputDialog(const QString& caption, const QString& label);
    // The chosen path or folder; empty when cancelled. Qt's own
    // (non-native) dialogs.
    QString openFileDialog(const QString& caption, const QString& dir, const QString& filter);
    QString saveFileDialog(const QString& caption, const QString& dir, const QString& filter);
    QString dirDialog(const QString& caption, const QString& dir);

private:
    accessoryDialogs();
    static int run(QDialog* dialog);
};
