#ifndef TEVLINMAINWINDOW_H
#define TEVLINMAINWINDOW_H

#include <QFileInfo>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class Drevik;
class GenericDriver;
class GenericInterfaceItem;
class ICDPluginAction;
class ICDPluginObject;
class InterfaceFiles;
class PyMainInterp;
class PySession;
class QSettings;
class TevlinInterfaceManager;
class TevlinPluginsManager;
class GenericInterfaceManager;
class KxAboutDialog;
class KxFindDialog;
class KxHelpWindow;
class QAction;
class QActionGroup;
class QCloseEvent;
class QMenu;
class QPyScriptFrame;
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


    // ---- The session: TevlinMainWindowSession.cpp, TevlinMainWindowBinding.cpp,
    // TevlinMainWindowPython.cpp (compiled into the program, not into this
    // folder's library). Each constructor reads the whole session and builds
    // every interface before it returns.
    TevlinMainWindow(QString sessionName, QWidget* parent);
    TevlinMainWindow(QFileInfo iniFile, QWidget* parent);

    // The path table of one interface (path rule of the session file).
    using interface_files = InterfaceFiles;
    // One interface whose description was read.
    struct interface_handler {
        GenericInterfaceItem* item = nullptr;
        InterfaceFiles* files = nullptr;
        QWidget* panel = nullptr; // the control panel, GUI mode only
    };
    // What the shutdown destroys, in the order of binding.
    struct bus_handler {
        QString path;
        int (*destroy)(GenericDriver*) = nullptr;
        GenericDriver* driver = nullptr;
    };
    struct plugin_handler {
        QString path;
        void (*destroy)() = nullptr;
        ICDPluginObject* plugin = nullptr;
    };

    // Binds a driver to the item (which holds its handler) and sets the
    // item's bus object; false with getDriverError() on failure.
    bool handleBusDriver(QString driverPath, QString descriptionPath, GenericInterfaceItem* item);
    // Loads a plug-in for the item; an item without handler gets a tool
    // plug-in, attached to every interface. False with getPluginError().
    bool handlePlugin(QString pluginPath, GenericInterfaceItem* item);

    // The Python front end.
    static void setPythonHome(QString dir);
    void initPython();
    void initialise(); // the start scripts
    int runAsCli();
    int runBatchScript(QString path);
    static std::string _python_home;

    // The session as read.
    int getErrorCount() const { return m_errorCount; }
    QString getErrorText() const { return m_errorText; }
    QString getSessionName() const { return m_sessionName; }
    QString getLegacyName() const { return m_legacyName; }
    QString getLegacyVersion() const { return m_legacyVersion; }
    QStringList getStartScripts() const { return m_startScripts; }
    QString getDriverError() const { return m_driverError; }
    QString getPluginError() const { return m_pluginError; }
    QSettings* getSettings() const { return m_settings; }
    PySession* getPythonSession() const { return m_session; }
    const QMap<int, interface_handler*>& getInterfaceTable() const { return m_interfaces; }
    const QList<bus_handler>& getBusHandlers() const { return m_busHandlers; }
    const QList<plugin_handler>& getPluginHandlers() const { return m_pluginHandlers; }

    // Once, after the run mode: plug-ins destroyed, then drivers. (Not a
    // slot: it lives with the program's binding code, which this class's
    // own library does not hold.)
    void onExit();

    // ---- The GUI run (TevlinMainWindowGui.cpp, compiled into the program).
    // Shows the session's errors in a box and returns their count, or
    // finishes the window (Python view, interface pages, About), runs the
    // start scripts, shows the window and returns 0.
    int runAsGui();
    // The session's style sheet file (path rule of the session file).
    QString getStyleSheetFile() const { return m_styleSheetFile; }
    void createPyScriptTab();
    QString getHelpFolder() const { return m_helpFolder; }

    // The Python view's widgets come from the program's Python side, which
    // this class's own library does not link; the GUI run installs them.
    struct PythonTabs {
        virtual ~PythonTabs() = default;
        // A new terminal with `parent`, and its channel number.
        virtual QWidget* newTerminal(QWidget* parent, int* channel) = 0;
        // Whether the script tab's list is running.
        virtual bool scriptRunning() = 0;
        // Ends the script running in the list, if any; true when no run goes
        // on any more. Threads the scripts left are let be.
        virtual bool abortScripts() = 0;
        // Returns once the script list's run has ended with every thread its
        // scripts started, serving their calls to the GUI thread meanwhile;
        // or after the end-of-run bound, saying what was left running.
        virtual void waitForScripts() = 0;
    };

    // Starting a program detached and opening a URL with the desktop's
    // handler: tests replace them to see what would be started or opened.
    using DetachedStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
    using UrlOpener = std::function<bool(const QUrl& url)>;
    static DetachedStarter setDetachedStarter(DetachedStarter starter);
    static UrlOpener setUrlOpener(UrlOpener opener);
    // The form editor: "designer" beside the program, else on PATH.
    static QString formEditorProgram();

    // Closing, and the end of a console or batch run, retry stop() at most
    // this many times per interface, 100 ms apart, then go on.
    static constexpr int kStopRequests = 50;

    Ui_TevlinMainWindow* ui;

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void newPythonTerminal();
    void removeTabByIndex(int index);
    void removeTabByObj(QWidget* page);
    void updatePyActionsByTab(int index);
    void onPyFrameStateChanged();
    void toggleGuiWidget();
    void togglePythonWidget();
    void manageToolBox(int index);
    void onAbout();
    void onHelpItem(QAction* action);
    void setGuiFont();
    void onFind();
    void editInterface(QAction* action);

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

private:
    // After Ctrl-C or SIGTERM in the console and batch modes (any thread
    // but the GUI thread).
    void interruptSession();

    // ---- Session state (see the session block above).
    void create();
    void addSessionError(const QString& block);
    void stopStartedInterfaces();
    // Asks `item` to stop until it has (kStopRequests times at most), and
    // says so when it is still started then.
    void stopInterface(GenericInterfaceItem* item);
    // Whether a signal's end-of-run bound has passed: the shutdown then asks
    // an interface to stop once at most, so that a stop callback left running
    // is not asked for again and again. Set by the session side.
    std::function<bool()> m_runBoundPassed;
    QSettings* m_settings = nullptr;
    // Writes the session's changed keys; the reason when the file could not
    // be written, else empty. Set by the session side; a plain sync without.
    std::function<QString()> m_saveSession;
    QString m_sessionName;
    QString m_legacyName;
    QString m_legacyVersion;
    QMap<int, interface_handler*> m_interfaces;
    QList<Drevik*> m_handlers;
    QStringList m_startScripts;
    int m_errorCount = 0;
    QString m_errorText;
    QString m_driverError;
    QString m_pluginError;
    QList<bus_handler> m_busHandlers;
    QList<plugin_handler> m_pluginHandlers;
    TevlinInterfaceManager* m_interfaceManager = nullptr;
    TevlinPluginsManager* m_pluginsManager = nullptr;
    PyMainInterp* m_mainInterp = nullptr;
    PySession* m_session = nullptr;
    bool m_unattended = false; // console or batch mode ran
    bool m_exited = false;
    bool m_closed = false; // closing has stopped and saved everything
    void closeModalDialogs();

    // ---- GUI run state.
    void fillAbout();
    QPyScriptFrame* m_scriptTab = nullptr;
    QActionGroup* m_scriptActions = nullptr;
    std::unique_ptr<PythonTabs> m_pythonTabs;
    GenericInterfaceManager* m_interfaceList = nullptr; // the interface manager, for closing
    KxAboutDialog* m_aboutDialog = nullptr;
    KxFindDialog* m_findDialog = nullptr;
    KxHelpWindow* m_helpWindow = nullptr; // made on the first help page opened
    QString m_helpFolder;
    QString m_styleSheetFile;
};

// `a`, the native separator and `b`, cleaned (QDir::cleanPath).
QString appendPath(const QString& a, const QString& b);
// The parts joined in order with appendPath; one part comes back unchanged,
// no part gives an empty text.
QString setFilePathFromStringList(QStringList parts);

#endif  // TEVLINMAINWINDOW_H
