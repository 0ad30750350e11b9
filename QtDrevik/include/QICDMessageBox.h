#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message box of the Qt layer goes through here, so that a test can
// answer it without a display: install a function of your own, and the
// layer calls it instead of showing the box.
class QICDMessageBox {
public:
    // Called with the box's parent, title and text.
    using WarningFunction = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    // A modal warning box with one OK button, or the installed function.
    static void warning(QWidget* parent, const QString& title, const QString& text);

    // Installs `function` (an empty one brings the real box back) and gives
    // back the one installed before. GUI thread only.
    static WarningFunction setWarningFunction(WarningFunction function);
};
