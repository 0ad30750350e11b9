#include "TevlinMainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <thread>

#include "GenericInterfaceItem.h"
#include "GenericInterfaceManager.h"
#include "ICDPluginObject.h"
#include "KxAboutDialog.h"
#include "KxFindDialog.h"
#include "KxHelpWindow.h"
#include "QICDMessageBox.h"
#include "ui_TevlinMainWindow.h"

namespace {

QMessageBox::Icon boxIcon(uint icon_flag)
{
    switch (icon_flag) {
    case 1: return QMessageBox::Information;
    case 2: return QMessageBox::Warning;
    case 3: return QMessageBox::Critical;
    case 4: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

// The numbering of the Windows message box styles; 6 shows the buttons of 2.
QMessageBox::StandardButtons boxButtons(uint btn_flag)
{
    switch (btn_flag) {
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

}  // namespace

TevlinMainWindow::TevlinMainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_TevlinMainWindow)
{
}

TevlinMainWindow::~TevlinMainWindow()
{
    delete ui;
}

void TevlinMainWindow::setApplicationData(QString value)
{
    qputenv("APPDATA", value.toLocal8Bit());
}

QString TevlinMainWindow::getApplicationData()
{
    if (!qEnvironmentVariableIsSet("APPDATA"))
        return QString();
    return QString::fromLocal8Bit(qgetenv("APPDATA"));
}

int TevlinMainWindow::messageBox(QString caption, QString text, uint btn_flag, uint icon_flag)
{
    // No parent; the fixed-size hint only matters where boxes can be resized.
    const Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
    return QICDMessageBox::message(nullptr, QCoreApplication::applicationName() + caption, text, boxIcon(icon_flag),
                                   boxButtons(btn_flag), QMessageBox::NoButton, flags);
}

QString TevlinMainWindow::inputDialog(QString caption, QString text)
{
    return QICDMessageBox::getText(this, caption, text, QLineEdit::Normal, QString());
}

QString TevlinMainWindow::openFileDialog(QString caption, QString dir, QString filters)
{
    return QICDMessageBox::getOpenFileName(this, caption, dir, filters);
}

QString TevlinMainWindow::saveFileDialog(QString caption, QString dir, QString filters)
{
    return QICDMessageBox::getSaveFileName(this, caption, dir, filters);
}

QString TevlinMainWindow::dirDialog(QString caption, QString dir)
{
    return QICDMessageBox::getExistingDirectory(this, caption, dir);
}

QString appendPath(const QString& a, const QString& b)
{
    return QDir::cleanPath(a + QDir::separator() + b);
}

QString setFilePathFromStringList(QStringList parts)
{
    if (parts.isEmpty())
        return QString();
    QString path = parts.takeFirst();
    for (const QString& part : parts)
        path = appendPath(path, part);
    return path;
}

// ---- Desktop services through replaceable functions.

namespace {

TevlinMainWindow::DetachedStarter& detachedStarter()
{
    static TevlinMainWindow::DetachedStarter starter = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return starter;
}

TevlinMainWindow::UrlOpener& urlOpener()
{
    static TevlinMainWindow::UrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

}  // namespace

TevlinMainWindow::DetachedStarter TevlinMainWindow::setDetachedStarter(DetachedStarter starter)
{
    DetachedStarter old = detachedStarter();
    detachedStarter() = std::move(starter);
    return old;
}

TevlinMainWindow::UrlOpener TevlinMainWindow::setUrlOpener(UrlOpener opener)
{
    UrlOpener old = urlOpener();
    urlOpener() = std::move(opener);
    return old;
}

QString TevlinMainWindow::formEditorProgram()
{
    const QString beside = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + "/designer";
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable("designer");
    return onPath.isEmpty() ? beside : onPath;
}

// ---- Views and tabs.

void TevlinMainWindow::toggleGuiWidget()
{
    ui->mainToolBar->hide();
    ui->menuPython->setEnabled(false);
    ui->stackedWidget->setCurrentIndex(0);
    manageToolBox(ui->icd_toolBox->currentIndex());
}

void TevlinMainWindow::togglePythonWidget()
{
    ui->mainToolBar->show();
    manageToolBox(-1);
    ui->menuPython->setEnabled(true);
    ui->stackedWidget->setCurrentIndex(1);
}

void TevlinMainWindow::manageToolBox(int index)
{
    // Only the visible interface page is enabled: its panel alone refreshes
    // its form.
    for (int i = 0; i < ui->icd_toolBox->count(); ++i)
        ui->icd_toolBox->widget(i)->setEnabled(i == index);
}

void TevlinMainWindow::newPythonTerminal()
{
    if (!m_pythonTabs)
        return;
    int channel = 0;
    QWidget* console = m_pythonTabs->newTerminal(ui->pyTabWidget, &channel);
    QPalette palette = console->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::black);
        palette.setColor(group, QPalette::Text, Qt::white);
    }
    console->setPalette(palette);
    const int index =
        ui->pyTabWidget->addTab(console, QIcon(":/icons/Terminal"), QString("Terminal #%1").arg(channel));
    connect(console, SIGNAL(closed(QWidget*)), this, SLOT(removeTabByObj(QWidget*)));
    ui->pyTabWidget->setCurrentIndex(index);
    // The user opened it to type in it. (At GUI start the view is not shown
    // yet, and the first terminal leaves the focus where it is.)
    if (ui->pyTabWidget->isVisible())
        console->setFocus(Qt::OtherFocusReason);
}

void TevlinMainWindow::removeTabByIndex(int index)
{
    // Tab 0 is the script list: it stays.
    if (index <= 0 || index >= ui->pyTabWidget->count())
        return;
    QWidget* page = ui->pyTabWidget->widget(index);
    ui->pyTabWidget->removeTab(index);
    // The console may be inside its own signal: deleted from the event loop.
    if (page != nullptr && page->inherits("QPyConsole"))
        page->deleteLater();
}

void TevlinMainWindow::removeTabByObj(QWidget* page)
{
    removeTabByIndex(ui->pyTabWidget->indexOf(page));
}

void TevlinMainWindow::updatePyActionsByTab(int index)
{
    if (m_scriptActions != nullptr)
        m_scriptActions->setEnabled(index == 0);
}

void TevlinMainWindow::onPyFrameStateChanged()
{
    ui->actionTerminal->setEnabled(!(m_pythonTabs && m_pythonTabs->scriptRunning()));
}

// ---- Other slots.

void TevlinMainWindow::onAbout()
{
    if (m_aboutDialog != nullptr)
        QICDMessageBox::exec(m_aboutDialog);
}

void TevlinMainWindow::onHelpItem(QAction* action)
{
    const QString link = action->property("LINK").toString();
    std::printf("%s\n", link.toLocal8Bit().constData());
    std::fflush(stdout);
    // A missing file would open nothing at all, silently: the user is told.
    if (!QFileInfo::exists(link)) {
        const QString text = action == ui->actionManual
                                 ? QStringLiteral("There is no manual in the program folder: %1 does not exist.")
                                 : QStringLiteral("The help file %1 does not exist.");
        QICDMessageBox::message(this, QCoreApplication::applicationName(), text.arg(link),
                                QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    // Help links are local paths: read as a URL they would have no scheme.
    const QUrl url = QUrl::fromLocalFile(link);
    // The program's own pages (the manual, the format reference) are shown
    // in the program: a machine without a desktop browser shows them too.
    const QString suffix = QFileInfo(link).suffix().toLower();
    if (suffix == "html" || suffix == "htm") {
        if (m_helpWindow == nullptr)
            m_helpWindow = new KxHelpWindow([](const QUrl& other) { return urlOpener()(other); }, this);
        m_helpWindow->showPage(url);
        return;
    }
    if (!urlOpener()(url))
        QICDMessageBox::message(this, QCoreApplication::applicationName(),
                                QStringLiteral("No program on this machine opens the help file %1.").arg(link),
                                QMessageBox::Information, QMessageBox::Ok);
}

void TevlinMainWindow::setGuiFont()
{
    bool ok = false;
    const QFont font = QICDMessageBox::getFont(&ok, this->font(), this, QString());
    if (ok)
        QApplication::setFont(font);
}

void TevlinMainWindow::onFind()
{
    if (m_findDialog == nullptr)
        m_findDialog = new KxFindDialog(ui->icd_toolBox);
    m_findDialog->setModal(true);
    QICDMessageBox::exec(m_findDialog);
}

void TevlinMainWindow::editInterface(QAction* action)
{
    const QString form = action->data().toString();
    if (form.isEmpty())
        return;
    // Detached and unchecked: the editor runs on its own.
    detachedStarter()(formEditorProgram(), QStringList{form});
}

// ---- Closing.

void TevlinMainWindow::closeEvent(QCloseEvent* event)
{
    // A close that comes again (a script's and a signal's) finds everything
    // stopped and saved.
    if (m_closed) {
        event->accept();
        return;
    }
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    std::printf("[[close]] BEGIN\n");
    std::fflush(stdout);
    if (m_settings != nullptr) {
        m_settings->setValue("Globals/Geometry", geometry());
        m_settings->setValue("Globals/Font", font());
        const QString failure = m_saveSession ? m_saveSession() : (m_settings->sync(), QString());
        // The error stream has the line; the window says it too, while the
        // user can still see it.
        if (!failure.isEmpty() && !QICDMessageBox::nobodyToAnswer())
            QICDMessageBox::warning(this, "Warning",
                                    QString("The session file %1 could not be saved: %2.\nThe file is kept as it was.")
                                        .arg(m_settings->fileName(), failure));
    }
    // A script list still running would wait in vain for this thread once
    // the event loop has ended.
    if (m_pythonTabs)
        m_pythonTabs->abortScripts();
    for (const plugin_handler& record : m_pluginHandlers) {
        if (record.plugin == nullptr)
            continue;
        std::printf("stopping plugin %s\n", record.plugin->getName().c_str());
        std::fflush(stdout);
        record.plugin->stop();
    }
    pause(250);
    for (unsigned int i = 0; m_interfaceList != nullptr && i < m_interfaceList->size(); ++i) {
        GenericInterfaceItem* item = m_interfaceList->getInterface(i);
        if (item == nullptr)
            continue;
        pause(250);
        stopInterface(item);
    }
    pause(500);
    std::printf("[[close]] END\n");
    std::fflush(stdout);
    m_closed = true;
    closeModalDialogs();
    event->accept();
}

void TevlinMainWindow::stopInterface(GenericInterfaceItem* item)
{
    int requests = 0;
    while (item->isStarted() && requests < kStopRequests &&
           !(requests > 0 && m_runBoundPassed && m_runBoundPassed())) {
        item->stop();
        ++requests;
        if (item->isStarted())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (item->isStarted())
        std::fprintf(stderr, "ERROR: interface %s still started after %d stop requests\n", item->groupName.c_str(),
                     requests);
}

// A modal dialog still open (a script's, the automations manager) would
// keep the program going once the window has closed: the application ends
// with its last visible window.
void TevlinMainWindow::closeModalDialogs()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
}
