// Reading the session file and building every interface of the session.

#include "TevlinMainWindow.h"

#include "AppIdentity.h"
#include "Drevik.h"
#include "EndOfRun.h"
#include "FileKeeper.h"
#include "GenericBusObject.h"
#include "ICDUiBusObject.h"
#include "InterfaceFiles.h"
#include "KxInterfaceItem.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "PeriodicLoad.h"
#include "SessionFile.h"
#include "TerminationSignals.h"
#include "TevlinInterfaceManager.h"
#include "TevlinPluginsManager.h"
#include "ICDPluginObject.h"
#include "interpreter.h"
#include "ui_TevlinMainWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QSettings>
#include <QVariant>

#include <cstdio>

namespace {

// Leaves the text in stdio's buffer, so create() flushes stdout itself at the points where the
// output has to be visible.
void printLine(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
}

// Keys read from each interface's group. create() reports a missing ConfigFile, BusDriver or
// UiFile as an error; Plugin and IniScript may be absent.
const char* const kKeys[] = {"ConfigFile", "BusDriver", "Plugin", "UiFile", "IniScript"};

} // namespace

// m_settings has to be set before create(), which reads it from its first lines on. The save
// callback captures this, so it uses whatever m_settings holds when it is called.
TevlinMainWindow::TevlinMainWindow(QString sessionName, QWidget* parent)
    : QMainWindow(parent), ui(new Ui_TevlinMainWindow)
{
    m_sessionName = sessionName;
    m_settings = SessionFile::openByName(sessionName);
    m_saveSession = [this] { return SessionFile::save(m_settings); };
    create();
}

// Here the session name is not given: openFile receives the address of m_sessionName, and create()
// then uses that name as the default legacy name.
TevlinMainWindow::TevlinMainWindow(QFileInfo iniFile, QWidget* parent)
    : QMainWindow(parent), ui(new Ui_TevlinMainWindow)
{
    m_settings = SessionFile::openFile(iniFile, &m_sessionName);
    m_saveSession = [this] { return SessionFile::save(m_settings); };
    create();
}

// Errors add up instead of ending the program. A count other than zero makes runAsGui show the
// error box alone, and makes the console and batch runs return the count as their exit code.
void TevlinMainWindow::addSessionError(const QString& block)
{
    ++m_errorCount;
    m_errorText += block;
}

// Builds the whole session in a fixed order: form, Python, interfaces, log master, tool plug-ins.
// Failures are collected through addSessionError, so the constructor completes even when the
// session is unusable.
void TevlinMainWindow::create()
{
    m_runBoundPassed = [] { return EndOfRun::boundPassed(); };
    const QFileInfo ini(m_settings->fileName());
    const QString base = ini.absolutePath();
    // Without the keys, the legacy name falls back to the session name and the legacy version to
    // the session file's last change.
    m_legacyName = m_settings->value("Globals/LegacyName", m_sessionName).toString();
    m_legacyVersion = m_settings->value("Globals/LegacyVersion", QVariant(ini.lastModified())).toString();
    std::fputs(SessionFile::banner(m_sessionName, m_legacyName, m_legacyVersion).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);

    // The form comes first because the menus and the tool box used below exist from this call on.
    ui->setupUi(this);
    initPython();
    m_interfaceManager = TevlinInterfaceManager::getInstance();
    m_pluginsManager = TevlinPluginsManager::getInstance();
    m_interfaceList = m_interfaceManager;
    PyInterpreterInit__InterfaceManager(m_interfaceManager);
    PyInterpreterInit__PluginsManager(m_pluginsManager);
    PyInterpreterInit__SetMainWindow(this);
    qInfo("%s", qPrintable("ApplicationName:: " + QCoreApplication::applicationName()));
    qApp->setProperty("INI", QVariant::fromValue(m_settings));

    const int count = SessionFile::interfaceCount(m_settings);
    setWindowTitle(QString("Core: %1 [%2] Session: %3 [%4]")
                       .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                            m_legacyName, m_legacyVersion));
    // The global start script is queued before the interface loop, so it precedes the interfaces'
    // own scripts, which follow in index order.
    InterfaceFiles globals(base);
    globals.set("IniScript", m_settings->value("Globals/IniScript").toString());
    if (!globals.get("IniScript").isEmpty())
        m_startScripts << globals.get("IniScript");
    globals.set("Icon", m_settings->value("Globals/Icon").toString());
    if (!globals.get("Icon").isEmpty()) {
        printLine("using icon " + globals.get("Icon"));
        setWindowIcon(QIcon(globals.get("Icon")));
    }
    ui->icd_toolBox->removeTab(0);
    m_errorCount = 0;

    // Groups are numbered from zero: a count of 2 reads Interface_0 and Interface_1. A termination
    // signal is noticed between two interfaces, never in the middle of one.
    for (int i = 0; i < count && TerminationSignals::received() == 0; ++i) {
        const QString group = QString("%1_%2").arg("Interface").arg(i);
        auto* files = new InterfaceFiles(base);
        for (const char* key : kKeys)
            files->set(key, m_settings->value(QString("%1/%2").arg(group, key)).toString());
        // Only the keys missing, each on its line; a key missing is not told
        // again as a file that does not exist.
        QString missing;
        for (const char* key : {"ConfigFile", "BusDriver", "UiFile"})
            if (files->get(key).isEmpty())
                missing += QString("%1\n").arg(key);
        if (!missing.isEmpty())
            addSessionError(QString("In Instance %1:\n").arg(group) + "Any of these mandatory attributes is missing\n" +
                            missing);
        // Runs even when keys are missing, so one pass reports both kinds of fault: no BusDriver
        // key plus a ConfigFile that is not on disk gives two errors. UiFile has to be named, but
        // its existence is not checked here.
        for (const char* key : {"ConfigFile", "BusDriver"}) {
            if (!files->get(key).isEmpty() && !QFileInfo::exists(files->get(key)))
                addSessionError(QString("In Instance %1:\n").arg(group) +
                                QString("Mandatory file %1 does not exist\n").arg(files->get(key)));
        }
        // The count covers the whole session. If the plug-in of interface 0 failed, interface 1
        // still has its files checked but is not built.
        if (m_errorCount != 0)
            break;

        auto* handler = new QDrevik(group.toStdString());
        // Listed before parsing, so onExit also stops the dispatcher of a handler whose
        // description or driver fails afterwards.
        m_handlers << handler;
        auto* factory = new QICDAbstractFactory();
        // What a save of the description killed half-way left is put right
        // before it is read.
        FileKeeper::recover(files->get("ConfigFile"), "description");
        if (!handler->parseXMLConfig(QFile::encodeName(files->get("ConfigFile")).toStdString(), factory)) {
            addSessionError(QString("In Instance %1:\nOn Parsing XML\n").arg(group) +
                            QString::fromUtf8(handler->getparseXMLError().c_str()));
            break;
        }
        auto* item = new KxInterfaceItem(group.toStdString(), handler->getName(), ui->menuPlugins);
        auto* record = new interface_handler;
        record->item = item;
        record->files = files;
        // The index is the key, which keeps the pages and the About list in session order. The
        // record goes in before the driver is bound, so a failure below leaves an entry whose item
        // may have no bus.
        m_interfaces.insert(i, record);
        // Has to precede handleBusDriver and handlePlugin, which both take the handler from the
        // item.
        item->handler = handler;

        const QString bindError = QString("In Instance %1:\nOn Handling or binding Bus to Handler\n").arg(group);
        if (!handleBusDriver(files->get("BusDriver"), files->get("ConfigFile"), item)) {
            addSessionError(bindError + m_driverError + "\n");
            break;
        }
        qInfo("%s", qPrintable(QString("Binding Bus to Handler ") + "true"));
        if (!item->bus->bind(handler)) {
            addSessionError(bindError + m_driverError + "\n");
            break;
        }
        new ICDUiBusObject(item->bus, handler);
        const QString overload = PeriodicLoad::overloadLine(QString::fromStdString(handler->getName()), handler,
                                                            files->get("BusDriver"), item->bus->getClockPeriod());
        // An overload is a warning on stderr and does not count as a session error.
        if (!overload.isEmpty())
            std::fprintf(stderr, "%s\n", overload.toLocal8Bit().constData());
        if (!files->get("IniScript").isEmpty())
            m_startScripts << files->get("IniScript");
        item->setCommitOnTheFly(
            m_settings->value(QString("%1/%2").arg(QString::fromStdString(item->groupName), "CommitOnTheFly"), false)
                .toBool());
        m_interfaceManager->addInterface(item);

        const QString plugin = files->get("Plugin");
        // An interface without a plug-in goes straight to initialise. When the plug-in fails, the
        // item stays registered with its bus but is neither initialised nor updated, and the loop
        // goes on.
        if (plugin.isEmpty() || handlePlugin(plugin, item)) {
            item->initialise();
            item->update();
        } else {
            addSessionError(QString("In Instance %1:\n").arg(group) +
                            QString("Failed to load plugin named %1\n").arg(plugin) + m_pluginError + "\n");
        }
    }

    const int master = m_settings->value("Globals/LogTimeTagInterface", -1).toInt();
    // A missing key gives -1, which skips the block. With two interfaces, 0 and 1 are accepted.
    if (master >= 0 && master < count) {
        printLine(QString("## Detected ") + "LogTimeTagInterface");
        GenericInterfaceItem* item = m_interfaceManager->getInterface(static_cast<unsigned int>(master));
        if (item == nullptr || item->bus == nullptr || !item->bus->setAsMasterLogTimeTag())
            addSessionError(QString("In Instance %1:\n").arg(master) + "Failed to set as master log time tag generator\n");
        else
            printLine(QString("Interface %1 setted as Master Log Time Tag").arg(master));
    }

    const QStringList tools =
        SessionFile::toolPlugins(m_settings, base, QCoreApplication::applicationDirPath());
    for (const QString& path : tools) {
        // A termination signal ends the assembly after the step it came in.
        if (TerminationSignals::received() != 0)
            break;
        printLine("toolmaps " + path);
        std::fflush(stdout);
        // A tool item gets no handler, so handlePlugin offers its plug-in the handlers of all
        // registered interfaces. That is why tools are loaded after the interface loop.
        auto* item = new KxInterfaceItem("", "", ui->menuTools);
        if (!handlePlugin(path, item)) {
            addSessionError(QString("Failed to load plugin %1\n").arg(path) + m_pluginError + "\n");
            // A tool that fails does not keep the remaining ones from loading.
            continue;
        }
        // handlePlugin also returns true when the library's create function gave no object, so
        // success alone does not prove there is a plug-in.
        if (item->plugin != nullptr) {
            m_pluginsManager->addPluginInterface(item);
            item->interfaceName = item->plugin->getName();
            item->initialise();
            item->plugin->stop();
            item->plugin->start();
        }
    }

    // Every registered interface leaves the assembly stopped, whereas the tool plug-ins have just
    // been started.
    for (unsigned int i = 0; i < m_interfaceManager->size(); ++i)
        m_interfaceManager->getInterface(i)->stop();
    std::fflush(stdout);
}
