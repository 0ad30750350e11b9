// The GUI run of the main window: the Help menu, the Python view, one page
// per interface (its form inside its control panel) and the About dialog.

#include "TevlinMainWindow.h"

#include "AppStyleSheet.h"

#include "Drevik.h"
#include "GenericBusObject.h"
#include "GenericInterfaceItem.h"
#include "GuiInterfaceItem.h"
#include "ICDEvents.h"
#include "ICDPluginObject.h"
#include "InterfaceFiles.h"
#include "KxAboutDialog.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"
#include "QPyConsole.h"
#include "QPyScriptFrame.h"
#include "QuorvelRevision.h"
#include "SvnInfo.h"
#include "ui_TevlinMainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QToolBar>
#include <QUrl>

namespace {

// Compiled help files listed in the Help menu.
const char* const kHelpFilePattern = "*.chm";

// The file's creation time where the file system keeps one, else its last
// change, in Qt's text form.
QString fileDate(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime born = info.birthTime();
    return (born.isValid() ? born : info.lastModified()).toString(Qt::TextDate);
}

QString aboutEntry(const QString& path, const QString& version)
{
    return QFileInfo(path).fileName() + "@@@" + fileDate(path) + "@@@" + version;
}

// The program's consoles and script list, for the window's Python view.
class ShellPythonTabs : public TevlinMainWindow::PythonTabs {
public:
    explicit ShellPythonTabs(QPyScriptFrame** scriptTab) : m_scriptTab(scriptTab) {}

    QWidget* newTerminal(QWidget* parent, int* channel) override
    {
        auto* console = new QPyConsole(parent);
        *channel = console->getChannel();
        return console;
    }
    bool scriptRunning() override { return *m_scriptTab != nullptr && (*m_scriptTab)->state() == 2; }
    bool abortScripts() override
    {
        if (scriptRunning())
            (*m_scriptTab)->abortScripts();
        return !scriptRunning();
    }
    void waitForScripts() override
    {
        if (*m_scriptTab != nullptr)
            (*m_scriptTab)->waitForRun();
    }

private:
    QPyScriptFrame** m_scriptTab;
};

}  // namespace

int TevlinMainWindow::runAsGui()
{
    // 1. Session errors: the box alone.
    if (m_errorCount != 0) {
        QICDMessageBox::message(this, QCoreApplication::applicationName() + " Error", m_errorText,
                                QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton);
        return m_errorCount;
    }

    // 2. Status bar and connections.
    statusBar()->hide();
    connect(ui->actionExit, SIGNAL(triggered()), this, SLOT(close()));
    connect(ui->actionGui_Mode, SIGNAL(triggered()), this, SLOT(toggleGuiWidget()));
    connect(ui->actionPython_Mode, SIGNAL(triggered()), this, SLOT(togglePythonWidget()));
    connect(ui->pyTabWidget, SIGNAL(tabCloseRequested(int)), this, SLOT(removeTabByIndex(int)));
    connect(ui->pyTabWidget, SIGNAL(currentChanged(int)), this, SLOT(updatePyActionsByTab(int)));
    connect(ui->actionTerminal, SIGNAL(triggered()), this, SLOT(newPythonTerminal()));
    connect(ui->actionAbout, SIGNAL(triggered()), this, SLOT(onAbout()));
    connect(ui->actionFont, SIGNAL(triggered()), this, SLOT(setGuiFont()));
    connect(ui->actionFind, SIGNAL(triggered()), this, SLOT(onFind()));
    connect(ui->icd_toolBox, SIGNAL(currentChanged(int)), this, SLOT(manageToolBox(int)));

    // 3. Help menu: the manual, then one entry per compiled help file.
    m_helpFolder = QCoreApplication::applicationDirPath() + "/help";
    auto* helpGroup = new QActionGroup(this);
    const QString manual = m_helpFolder + "/" + "refman.html";
    ui->actionManual->setProperty("LINK", manual);
    ui->actionManual->setToolTip("Open " + manual);
    helpGroup->addAction(ui->actionManual);
    // The reference of the description format, the manual's other page, has
    // an entry of its own right after it.
    const QString reference = m_helpFolder + "/" + "description-format.html";
    auto* referenceAction = new QAction(QIcon(":/icons/Help"), "Format Reference", this);
    referenceAction->setObjectName("actionReference");
    referenceAction->setProperty("LINK", reference);
    referenceAction->setToolTip("Open " + reference);
    const QList<QAction*> entries = ui->menuHelp->actions();
    const int manualAt = entries.indexOf(ui->actionManual);
    ui->menuHelp->insertAction(entries.value(manualAt + 1), referenceAction);
    helpGroup->addAction(referenceAction);
    const QFileInfoList helpFiles = QDir(m_helpFolder).entryInfoList({kHelpFilePattern}, QDir::Files);
    for (const QFileInfo& file : helpFiles) {
        auto* action = new QAction(QIcon(":/icons/Help"), file.baseName(), this);
        action->setProperty("LINK", file.absoluteFilePath());
        action->setToolTip("Open " + file.fileName());
        ui->menuHelp->insertAction(ui->actionAbout, action);
        helpGroup->addAction(action);
    }
    ui->menuHelp->insertSeparator(ui->actionAbout);
    connect(helpGroup, SIGNAL(triggered(QAction*)), this, SLOT(onHelpItem(QAction*)));

    // 4. Geometry now, the font in step 8.
    setGeometry(m_settings->value("Globals/Geometry", QRect(50, 50, 1024, 870)).toRect());
    const QVariant storedFont = m_settings->value("Globals/Font");
    QFont font = QApplication::font();
    if (storedFont.canConvert<QFont>())
        font = storedFont.value<QFont>();

    // 5. Python view.
    m_pythonTabs.reset(new ShellPythonTabs(&m_scriptTab));
    createPyScriptTab();
    newPythonTerminal();
    ui->pyTabWidget->setCurrentIndex(0);
    toggleGuiWidget();

    // 6. Style sheet, by the session file's path rule.
    InterfaceFiles globals(QFileInfo(m_settings->fileName()).absolutePath());
    globals.set("StyleSheet", m_settings->value("Globals/StyleSheet", QString()).toString());
    m_styleSheetFile = globals.get("StyleSheet");

    // 7. One page per interface, in key order.
    auto* interfaceGroup = new QActionGroup(this);
    for (interface_handler* record : m_interfaces) {
        GenericInterfaceItem* item = record->item;
        auto* binder = new QICDObjectHandler(item->handler, this);
        binder->uiFile = record->files->get("UiFile");
        binder->setupUi(this);
        binder->connectUi();
        item->handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        auto* panel = new GuiInterfaceItem(binder, item, this);
        record->panel = panel;
        panel->hideInterfaceControlWidgets(
            m_settings->value(QString::fromStdString(item->groupName) + "/" + "HideControlWidget", false).toBool());
        panel->setSettings(m_settings);
        const QString title = QString::fromStdString(item->handler->getName());
        ui->icd_toolBox->addTab(panel, QIcon(":/icons/Interface"), title);
        auto* edit = new QAction(QIcon(":/icons/Interface"), title, interfaceGroup);
        edit->setData(record->files->get("UiFile"));
    }
    connect(interfaceGroup, SIGNAL(triggered(QAction*)), this, SLOT(editInterface(QAction*)));
    ui->menuInterface->addActions(interfaceGroup->actions());

    // 8. The font.
    QApplication::setFont(font);

    // 9. About, the start scripts, and the window.
    m_aboutDialog = new KxAboutDialog(this);
    m_aboutDialog->setWindowTitle("About " + QFileInfo(QCoreApplication::applicationFilePath()).baseName());
    fillAbout();
    initialise();
    // In place before the window shows, and once the pages are whole: Qt
    // styles every widget once, before anything is on screen. (Set before
    // the pages are made, every move of a page's widgets into their place
    // would style them again; set once the window shows, Qt would style
    // every widget of every page again while the window is on screen and
    // cannot answer.) After the start scripts, which find the program
    // folder current: the sheet's folder becomes current, as relative paths
    // in the sheet resolve there.
    qApp->setStyleSheet(AppStyleSheet::load(m_styleSheetFile));
    // Every widget asks to be polished as it is made, and the sheet asked
    // for the pages' layouts again: requests posted, one per widget of every
    // page. Taken now, they find the widgets styled and cost little; left to
    // the event loop they would be the window's first work on screen, ahead
    // of the user's first click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A start script may have closed the window: the run has ended.
    if (!m_closed)
        show();
    return 0;
}

void TevlinMainWindow::fillAbout()
{
    const QString url = QUrl(QString::fromStdString(SvnInfo::getSVNUrl(QUORVEL_URL_KEYWORD)))
                            .adjusted(QUrl::RemoveFilename)
                            .toString();
    m_aboutDialog->setApplicationAbout(
        "<table>" + about_add_row("Core Identifier", QCoreApplication::applicationName()) +
        about_add_row("Company", QCoreApplication::organizationName()) +
        about_add_row("Release", QCoreApplication::applicationVersion()) + about_add_row("Url", url) +
        about_add_row("Revision", QString::fromStdString(SvnInfo::getSVNRevision(QUORVEL_REVISION_KEYWORD))) +
        about_add_row("Date", QString::fromStdString(SvnInfo::getSVNDate(QUORVEL_DATE_KEYWORD))) + "</table>");
    m_aboutDialog->setSessionAbout("<table>" + about_add_row("Session Name", m_sessionName) +
                                   about_add_row("Legacy Identifier", m_legacyName) +
                                   about_add_row("Legacy Version", m_legacyVersion) + "</table>");
    QStringList plugins;
    for (const plugin_handler& record : m_pluginHandlers)
        plugins << aboutEntry(record.path,
                              record.plugin ? QString::fromStdString(record.plugin->getVersion()) : QString());
    m_aboutDialog->setPluginsAbout(plugins);
    QStringList buses;
    for (interface_handler* record : m_interfaces) {
        GenericBusObject* bus = record->item->bus;
        buses << aboutEntry(record->files->get("BusDriver"), bus ? QString::fromStdString(bus->getVersion()) : "");
    }
    m_aboutDialog->setBusAbout(buses);
}

void TevlinMainWindow::createPyScriptTab()
{
    const QStringList header = {"* Company : " + QCoreApplication::organizationName(),
                                "* Core    : " + QCoreApplication::applicationName(),
                                "* Release : " + QCoreApplication::applicationVersion(),
                                "* Session : " + m_sessionName,
                                "* Legacy  : " + m_legacyName,
                                "* Version : " + m_legacyVersion,
                                ""};
    m_scriptTab = new QPyScriptFrame(header, ui->pyTabWidget);
    ui->pyTabWidget->insertTab(0, m_scriptTab, QIcon(":/icons/Script"),
                               QString("Python Script #%1").arg(m_scriptTab->getChannel()));
    connect(m_scriptTab, SIGNAL(stateChanged()), this, SLOT(onPyFrameStateChanged()));
    m_scriptActions = m_scriptTab->getActionGroup();
    const QList<QAction*> actions = m_scriptActions->actions();
    ui->mainToolBar->insertActions(ui->actionTerminal, actions);
    ui->menuPython->addActions(actions);
}
