#ifndef TEVLINMAINWINDOW_H
#define TEVLINMAINWINDOW_H

#include <QMainWindow>
#include <QString>
#include <QStringList>

class ICDPluginAction;
class ICDPluginObject;
class QMenu;
class Ui_TevlinMainWindow;

// The main window of the program.
//
// Python code on other threads asks the user through its five dialog slots,
// found by name (invokeMethod with a blocking queued connection): keep their
// names and argument types. Every dialog goes through QICDMessageBox.
class __attribute__((visibility("default"))) TevlinMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The window without its form: session assembly applies `ui` to it.
    explicit TevlinMainWindow(QWidget* parent = nullptr);
    ~TevlinMainWindow() override;

    // The environment variable APPDATA, in the local 8-bit encoding; a null
    // text when it is not set.
    static void setApplicationData(QString value);
    static QString getApplicationData();

    // Adds a plug-in action, and for a menu or group its children, to `menu`:
    // the sub-menu used for a menu or group, null for an action that scripts
    // call (kept out of menus) or one that cannot be placed, else `menu`.
    // Entries are made once per name and level; parsing again adds only new
    // names. GUI thread.
    static QMenu* parsePluginAction(ICDPluginObject* plugin, QMenu* menu, ICDPluginAction* action);

    Ui_TevlinMainWindow* ui;

public slots:
    // A modal box titled with the application name and the caption. Buttons
    // 0 Ok, 1 Ok+Cancel, 2 and 6 Abort+Retry+Ignore, 3 Yes+No+Cancel, 4 Yes+No,
    // 5 Retry+Cancel; icons 1 Information, 2 Warning, 3 Critical, 4 Question.
    // Returns the standard button code of the button that closed it.
    int messageBox(QString caption, QString text, uint btn_flag, uint icon_flag);
    // The entered line, empty when cancelled.
    QString inputDialog(QString caption, QString text);
    // The chosen path, empty when cancelled.
    QString openFileDialog(QString caption, QString dir, QString filters);
    QString saveFileDialog(QString caption, QString dir, QString filters);
    QString dirDialog(QString caption, QString dir);
};

// `a`, the native separator and `b`, cleaned (QDir::cleanPath).
QString appendPath(const QString& a, const QString& b);
// The parts joined in order with appendPath; one part comes back unchanged,
// no part gives an empty text.
QString setFilePathFromStringList(QStringList parts);

#endif  // TEVLINMAINWINDOW_H
