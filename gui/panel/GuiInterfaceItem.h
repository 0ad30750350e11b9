#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "GenericBusEqp.h"
#include "ICDUiObject.h"

class Drevik;
class GenericBusObject;
class GenericInterfaceItem;
class KxBusConfigDialog;
class QAbstractButton;
class QAction;
class QICDObjectHandler;
class QSettings;
class Ui_GuiInterfaceItem;

// The control panel of one interface in GUI mode. It frames the interface's
// form with a bus bar (start, stop, configure, status LED, counters, bus
// error LED, error injection, bus log), a commit bar (aperiodic send,
// commit, revert, commit on the fly) and an error bar (last bus errors,
// export, clear). User actions become calls on the interface item or ICD
// events on the handler; the handler's events come back through
// consumeICDEvent.
//
// Threads. consumeICDEvent and the operations it calls run on the handler's
// dispatcher thread: they touch widgets only through queued calls (or the
// two signals), and every decision that reads a widget is made on the GUI
// thread inside the queued work. Nothing there waits for the GUI thread,
// which may itself be waiting in the commit handshake. Everything else runs
// on the GUI thread.
class GuiInterfaceItem : public QWidget, public ICDUiObject {
    Q_OBJECT

public:
    // The bus error entries the panel keeps for its export, as many as a
    // terminal keeps lines: beyond them the oldest are dropped and counted,
    // and the export says how many.
    static constexpr int kBusErrorListBound = 10000;

    GuiInterfaceItem(QICDObjectHandler* handlerBinder, GenericInterfaceItem* item, QWidget* parent);
    // Leaves the handler and the item first, so no event reaches a panel
    // being destroyed.
    ~GuiInterfaceItem() override;

    void setSettings(QSettings* settings);
    // Hides (true) or shows the three bars.
    void hideInterfaceControlWidgets(bool hide);
    bool consumeICDEvent(unsigned int event, unsigned long seq) override;

    // Dispatcher-thread reactions; they reach widgets by queued calls only.
    void actionOnBus(bool started);
    void actionOnBusError(_bus_error_severity severity);
    void triggerActionButtons(bool enable);
    void actionOnCommit();

signals:
    void addBusErrorItemSignal(QString err_msg);
    void onBusLogSignal(bool started);

private slots:
    void addBusErrorItemSlot(QString err_msg);
    // GUI thread: the LED and the entries of the errors waiting since the
    // last hand-over.
    void takeWaitingBusErrors();
    // Counts entries dropped from the list; the first drop is told once.
    void noteDroppedErrorEntries(qint64 dropped);
    void actionOnBusLog(bool started);

public slots:
    // Bus state from the bus object, a repaint, and a refresh of the form.
    void update();
    void onBusStart(bool);
    void onBusStop(bool);
    void onBusConfigure(bool);
    void onBusLog(bool on);
    void onBusLogChooseDir();
    void onLogTimer();
    void onExportBusErrors();
    void onBusErrorTimer();
    void onSelectedAperiodicMessage(QAction* action);
    void onSendAperiodicMessage();
    void onSelectedErrorInject(QAction* action);
    void onToggleErrorInject(bool on);
    void onCommitChanges();
    void onRevertChanges();
    void onValueChanged();
    void onBusButtonClicked(QAbstractButton* button);

private:
    void buildLogMenu();
    void buildErrorInjectionMenu();
    void bindInterfaceForm(QICDObjectHandler* handlerBinder);
    void buildAperiodicMenu(QWidget* form);
    void buildTabMenus(QWidget* form);
    void endEdits();
    void showCommitOffer();
    void criticalBox(const QString& text);
    QString makeLogFolder();
    QString whyLogFolderRefuses(int result);
    void logStartFailed(const QString& reason);
    void onUpdateUi();
    bool anyChangePending();
    bool anySetValuePending();
    void showBusButtons();
    void onErrorInjectionSet();
    int nextErrorCount();

    Ui_GuiInterfaceItem* _ui;
    Drevik* _handler = nullptr;
    QICDObjectHandler* _handler_binder;
    GenericInterfaceItem* _item;
    GenericBusObject* _bus = nullptr;
    KxBusConfigDialog* _config_dialog = nullptr;
    std::atomic<int> _bus_state{-1};
    QSettings* _settings = nullptr;
    QList<QString> _error_list;       // the last kBusErrorListBound entries, oldest first
    qint64 _error_entries = 0;        // entries taken since construction
    qint64 _error_entries_dropped = 0; // the oldest of them, dropped from the list
    // Bus errors on their way to the GUI thread, under _errors_lock: the
    // dispatcher adds each one's entry and asks for a hand-over while none
    // is asked, so what waits for the GUI thread keeps the list's bound.
    std::mutex _errors_lock;
    // What an entry is written from; written on the GUI thread, so that the
    // dispatcher keeps up with the driver.
    struct WaitingBusError {
        int count;
        long busErrors;
        std::string text;
    };
    std::deque<WaitingBusError> _errors_waiting;  // the newest kBusErrorListBound, oldest first
    qint64 _errors_passed_over = 0;      // older ones, never listed
    int _errors_page = 0;                // the LED page of the newest error
    bool _errors_hand_over_asked = false;
    QString _log_folder;
    QTimer _log_timer;
    QTimer _error_timer;
    std::atomic<int> _error_count{0};
    // A change is pending, as the panel last heard; Commit and Revert are
    // offered then, and while an edit is open in the form.
    std::atomic<bool> _pending_shown{false};
    // The driver offers injection names; set once, at construction.
    bool _has_injections = false;
};
