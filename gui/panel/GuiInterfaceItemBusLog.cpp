// The control panel's bus error display, error injection switch and bus log.

#include "GuiInterfaceItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include "Drevik.h"
#include "GenericBusObject.h"
#include "GenericInterfaceItem.h"
#include "ICDEvents.h"
#include "QICDMessageBox.h"
#include "QLedButton.h"
#include "Ui_GuiInterfaceItem.h"
#include "WholeFileSave.h"

namespace {

// The first checked entry of a button's menu.
QAction* checkedEntry(QToolButton* button)
{
    if (QMenu* menu = button->menu())
        for (QAction* a : menu->actions())
            if (a->isChecked())
                return a;
    return nullptr;
}

}  // namespace

// ---- bus errors

int GuiInterfaceItem::nextErrorCount()
{
    int current = _error_count.load();
    int next;
    do
        next = current == 2147483647 ? 0 : current + 1;
    while (!_error_count.compare_exchange_weak(current, next));
    return next;
}

void GuiInterfaceItem::actionOnBusError(_bus_error_severity severity)
{
    int page = 0;
    if (severity == BUS_ERROR_LOW || severity == BUS_ERROR_MEDIUM)
        page = 1;
    else if (severity == BUS_ERROR_HIGH)
        page = 2;

    // The error's own text and counters, as they were when it was raised:
    // errors raised back to back each keep theirs, however late the GUI
    // thread takes them.
    const int count = nextErrorCount();
    ICDBusErrorReport report;
    if (_handler)
        report = _handler->busErrorInDelivery();
    const long busErrors = report.busErrors >= 0 ? report.busErrors : _bus ? static_cast<long>(_bus->msgError()) : -1L;

    // Errors can come far faster than the GUI thread takes them: they wait
    // here, no more of them than the list keeps, behind one hand-over.
    bool ask;
    {
        std::lock_guard<std::mutex> lock(_errors_lock);
        _errors_waiting.push_back({count, busErrors, std::move(report.text)});
        if (_errors_waiting.size() > static_cast<std::size_t>(kBusErrorListBound)) {
            _errors_waiting.pop_front();
            ++_errors_passed_over;
        }
        _errors_page = page;
        ask = !_errors_hand_over_asked;
        _errors_hand_over_asked = true;
    }
    if (ask)
        QMetaObject::invokeMethod(this, [this] { takeWaitingBusErrors(); }, Qt::AutoConnection);
}

void GuiInterfaceItem::takeWaitingBusErrors()
{
    std::deque<WaitingBusError> entries;
    qint64 passedOver;
    int page;
    {
        std::lock_guard<std::mutex> lock(_errors_lock);
        entries.swap(_errors_waiting);
        passedOver = _errors_passed_over;
        _errors_passed_over = 0;
        page = _errors_page;
        _errors_hand_over_asked = false;
    }
    // The LED shows the newest error's severity and returns to "no error"
    // one second after the last error.
    if (_ui->err_stackedWidget->currentIndex() != page)
        _ui->err_stackedWidget->setCurrentIndex(page);
    _error_timer.start();
    // Entries passed over on the way are the oldest: dropped from the list
    // as they would have been once listed.
    _error_entries += passedOver;
    noteDroppedErrorEntries(passedOver);
    for (const WaitingBusError& error : entries)
        emit addBusErrorItemSignal(QStringLiteral("[All: %1, Bus: %2] Msg:").arg(error.count).arg(error.busErrors) +
                                   QString::fromStdString(error.text));
}

void GuiInterfaceItem::noteDroppedErrorEntries(qint64 dropped)
{
    if (dropped <= 0)
        return;
    const bool first = _error_entries_dropped == 0;
    _error_entries_dropped += dropped;
    if (first)
        std::cerr << (QString("Bus errors of interface '%1': the list keeps the last %2 entries, older ones are "
                              "dropped (the export tells how many)\n")
                          .arg(_handler ? QString::fromStdString(_handler->getName()) : QString())
                          .arg(kBusErrorListBound)
                          .toStdString())
                  << std::flush;
}

void GuiInterfaceItem::addBusErrorItemSlot(QString err_msg)
{
    _error_list.append(err_msg);
    ++_error_entries;
    if (_error_list.size() > kBusErrorListBound) {
        _error_list.removeFirst();
        noteDroppedErrorEntries(1);
    }
    QComboBox* box = _ui->bus_err_cb;
    if (box->count() < box->maxCount()) {
        box->addItem(err_msg);
        box->setCurrentIndex(box->count() - 1);
        return;
    }
    // A full box keeps the last entries in rotation, the newest one shown.
    // The place follows this entry's own position in the list: the error
    // count may already include errors whose entries are still on their way.
    const int index = static_cast<int>((_error_entries - 1) % box->maxCount());
    box->setItemText(index, err_msg);
    box->setCurrentIndex(index);
}

void GuiInterfaceItem::onBusErrorTimer()
{
    if (_ui->err_stackedWidget->currentIndex() != 0)
        _ui->err_stackedWidget->setCurrentIndex(0);
}

void GuiInterfaceItem::onExportBusErrors()
{
    const QString name = QICDMessageBox::getSaveFileName(this, QStringLiteral("Select file to save bus error log"),
                                                         _log_folder, QString());
    if (name.isEmpty())
        return;
    QByteArray text;
    if (_error_entries_dropped > 0)
        text += QString("[%1 earlier bus errors were dropped: the list keeps the last %2]\n")
                    .arg(_error_entries_dropped)
                    .arg(kBusErrorListBound)
                    .toLocal8Bit();
    for (const QString& entry : _error_list)
        text += entry.toLocal8Bit() + "\n";
    // Whole or not at all: a full disk leaves the file chosen as it was.
    QString why;
    if (WholeFileSave::save(name, text, &why))
        return;
    const QString failure = QStringLiteral("Cannot export the bus errors to %1: %2").arg(name, why);
    std::cerr << failure.toStdString() << std::endl;
    // The line is all when nobody is at the screen.
    if (!QICDMessageBox::nobodyToAnswer())
        criticalBox(failure);
}

// ---- error injection

void GuiInterfaceItem::onSelectedErrorInject(QAction* action)
{
    action->setChecked(true);
    _ui->error_inject_toolButton->setText(action->text());
}

void GuiInterfaceItem::onToggleErrorInject(bool on)
{
    if (!on) {
        if (_handler)
            _handler->sendICDEvent(ICD_EVENT_ONERRORINJECTIONRESET);
        return;
    }
    if (QAction* chosen = checkedEntry(_ui->error_inject_toolButton)) {
        bool ok = false;
        const int index = chosen->data().toInt(&ok);
        if (ok && _bus)
            _bus->setErrorInjection(index);
    }
    if (_handler)
        _handler->sendICDEvent(ICD_EVENT_ONERRORINJECTIONSET);
}

void GuiInterfaceItem::onErrorInjectionSet()
{
    const int index = _bus ? _bus->getErrorInjection() : -1;
    QMetaObject::invokeMethod(this, [this, index] {
        QMenu* menu = _ui->error_inject_toolButton->menu();
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            bool ok = false;
            if (a->data().toInt(&ok) == index && ok)
                onSelectedErrorInject(a);
        }
        _ui->error_inject_toolButton->setChecked(true);
    }, Qt::AutoConnection);
}

// ---- bus log

void GuiInterfaceItem::onBusLog(bool on)
{
    if (!_item) {
        QICDMessageBox::message(this, QCoreApplication::applicationName() + QStringLiteral(" Error"),
                                QStringLiteral("No existing interface"), QMessageBox::Critical, QMessageBox::Ok);
        return;
    }
    if (!on) {
        actionOnBusLog(false);
        _item->buslogStop();
        return;
    }
    int mode = 0;
    if (QAction* chosen = checkedEntry(_ui->log_toolButton)) {
        bool ok = false;
        mode = chosen->data().toInt(&ok);
        if (!ok)
            mode = 0;
    }
    if (_bus && _bus->logIsStarted()) {
        actionOnBusLog(true);
        return;
    }
    const QString reason = makeLogFolder();
    if (reason.isEmpty()) {
        const int result = _item->buslogStart(mode, QFile::encodeName(_log_folder).toStdString());
        if (result == 0) {
            actionOnBusLog(true);
            return;
        }
        logStartFailed(whyLogFolderRefuses(result));
        return;
    }
    logStartFailed(reason);
}

// The log folder made when missing (the default, the user's documents
// folder, may not exist yet): empty when it is there, else why not.
QString GuiInterfaceItem::makeLogFolder()
{
    // The log is never put at the top of the file system.
    if (_log_folder.isEmpty())
        return QStringLiteral("no folder is chosen");
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(_log_folder).toStdString()), error);
    return error ? QString::fromLocal8Bit(error.message().c_str()) : QString();
}

// Why a log did not start in a folder that exists: the folder refuses new
// files, or else the driver said no.
QString GuiInterfaceItem::whyLogFolderRefuses(int result)
{
    const QByteArray folder = QFile::encodeName(_log_folder.isEmpty() ? QStringLiteral(".") : _log_folder);
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::generic_category().message(errno).c_str());
    return QStringLiteral("the bus driver answered %1").arg(result);
}

void GuiInterfaceItem::logStartFailed(const QString& reason)
{
    QICDMessageBox::message(this, QCoreApplication::applicationName() + QStringLiteral(" Error"),
                            QStringLiteral("Unable to start the bus log in %1: %2").arg(_log_folder, reason),
                            QMessageBox::Critical, QMessageBox::Ok);
    // Unchecks the button, which stops the log again.
    _ui->log_toolButton->toggle();
}

void GuiInterfaceItem::actionOnBusLog(bool started)
{
    QMetaObject::invokeMethod(_ui->log_toolIcon, "setChecked", Qt::AutoConnection, Q_ARG(bool, started));
    QMetaObject::invokeMethod(_ui->log_toolButton, "setChecked", Qt::AutoConnection, Q_ARG(bool, started));
    // The mode cannot change while a log runs.
    if (QMenu* menu = _ui->log_toolButton->menu())
        QMetaObject::invokeMethod(menu, "setEnabled", Qt::AutoConnection, Q_ARG(bool, !started));
    QMetaObject::invokeMethod(&_log_timer, started ? "start" : "stop", Qt::AutoConnection);
}

void GuiInterfaceItem::onLogTimer() { _ui->log_toolIcon->setChecked(!_ui->log_toolIcon->isChecked()); }

void GuiInterfaceItem::onBusLogChooseDir()
{
    const QString key =
        QStringLiteral("%1/%2").arg(_item ? QString::fromStdString(_item->groupName) : QString(),
                                    QStringLiteral("CurrentLogPath"));
    QString start = _settings ? _settings->value(key, QString()).toString() : QString();
    if (start.isEmpty())
        start = _log_folder;
    const QString chosen =
        QICDMessageBox::getExistingDirectory(this, QStringLiteral("Select dir to save bus logs"), start);
    if (!chosen.isEmpty()) {
        _log_folder = chosen;
        if (_settings)
            _settings->setValue(key, _log_folder);
    }
    _ui->log_chooseDir->setToolTip(_log_folder);
}
