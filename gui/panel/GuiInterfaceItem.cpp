#include "GuiInterfaceItem.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <iostream>
#include <thread>
#include <vector>

#include "Drevik.h"
#include "GenericBusObject.h"
#include "GenericInterfaceItem.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDMessageMetaType.h"
#include "KxBusConfigDialog.h"
#include "QICDMessageBox.h"
#include "QICDNameIndex.h"
#include "QICDObjectHandler.h"
#include "QICDOpenEdits.h"
#include "QLedButton.h"
#include "Ui_GuiInterfaceItem.h"
#include "messageEventHandler.h"
#include "tabPressHandler.h"

namespace {

// A frame of the form belongs to a message when its name starts with the
// message's UI identifier followed by the frame tag.
const QString kMessageTag = QStringLiteral("___MESSAGETAG___");

// Queued to the GUI thread from the dispatcher, a direct call on the GUI
// thread itself.
void post(QObject* target, const char* slot, bool value)
{
    QMetaObject::invokeMethod(target, slot, Qt::AutoConnection, Q_ARG(bool, value));
}

// The pause before the end-of-round events: a short yield of the processor.
void shortPause() { std::this_thread::yield(); }

// The counter boxes wrap, and a wrapping spin box turns a value past its
// maximum into its minimum (and one below its minimum into its maximum):
// a count is held within the box's range instead, so a large count stops at
// the maximum and "no driver" (-1) shows 0.
void showCount(QSpinBox* box, int count)
{
    const int shown = qBound(box->minimum(), count, box->maximum());
    if (box->value() != shown)
        box->setValue(shown);
}

}  // namespace

GuiInterfaceItem::GuiInterfaceItem(QICDObjectHandler* handlerBinder, GenericInterfaceItem* item, QWidget* parent)
    : QWidget(parent), ICDUiObject(), _ui(new Ui_GuiInterfaceItem), _handler_binder(handlerBinder), _item(item)
{
    registerICDMessageMetaType();
    _ui->setupUi(this);

    if (_item) {
        _bus = _item->bus;
        _item->addItem(this);
        _bus_state = -1;
    }

    _log_folder = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    _error_count = 0;

    _error_timer.setInterval(1000);
    _error_timer.setSingleShot(true);
    connect(&_error_timer, &QTimer::timeout, this, &GuiInterfaceItem::onBusErrorTimer);

    _ui->log_toolButton->setText(QStringLiteral("Logging"));
    _log_timer.setInterval(500);
    _ui->log_toolIcon->setEnabled(true);
    connect(&_log_timer, &QTimer::timeout, this, &GuiInterfaceItem::onLogTimer);
    buildLogMenu();

    _ui->play_toolButton->setDefaultAction(_ui->actionBusStart);
    _ui->stop_toolButton->setDefaultAction(_ui->actionBusStop);
    _ui->config_toolButton->setDefaultAction(_ui->actionBusConfigure);
    _ui->commit_toolButton->setDefaultAction(_ui->actionCommitChanges);
    _ui->revert_toolButton->setDefaultAction(_ui->actionRevertChanges);

    if (_item)
        _ui->commit_onthefly_checkBox->setChecked(_item->commitOnTheFly);
    connect(_ui->commit_onthefly_checkBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (_item)
            _item->setCommitOnTheFly(checked);
    });
    // The user's click on the box ends the edit in progress, as a click on
    // Commit or Revert does (the panel's own setChecked does not).
    connect(_ui->commit_onthefly_checkBox, &QCheckBox::clicked, this, [this] { endEdits(); });
    // An edit opened or ended in the form changes what the bar offers.
    connect(QICDOpenEdits::instance(), &QICDOpenEdits::changed, this, &GuiInterfaceItem::showCommitOffer);

    buildErrorInjectionMenu();
    if (handlerBinder)
        bindInterfaceForm(handlerBinder);

    _config_dialog = new KxBusConfigDialog(_handler ? QString::fromStdString(_handler->getName()) : QString(), this);
    if (_bus)
        _config_dialog->onSetXMLFile(_bus->getXMLConfig());

    if (handlerBinder && handlerBinder->getUi())
        buildTabMenus(handlerBinder->getUi());

    // The panel starts stopped, whatever state the interface was in.
    _ui->buttonGroup->setExclusive(false);
    onBusButtonClicked(_ui->stop_toolButton);
    // The form shows the stop now, before the window shows: every message
    // disabling its frames once the stop's event reaches it would take the
    // GUI thread's first turns on screen, one message after another (the
    // queued changes find the frames disabled then).
    if (handlerBinder && !(_bus && _bus->isStarted()))
        handlerBinder->showBusState(false);

    connect(this, &GuiInterfaceItem::addBusErrorItemSignal, this, &GuiInterfaceItem::addBusErrorItemSlot);
    connect(this, &GuiInterfaceItem::onBusLogSignal, this, &GuiInterfaceItem::actionOnBusLog);
}

GuiInterfaceItem::~GuiInterfaceItem()
{
    // Once unregistered, the dispatcher never calls this panel again; work
    // it already queued dies with the panel and its widgets.
    if (_handler)
        _handler->unregisterUiObject(this);
    if (_item)
        _item->removeItem(this);
    delete _ui;
}

void GuiInterfaceItem::buildLogMenu()
{
    auto* menu = new QMenu(this);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    const std::pair<QAction*, int> modes[] = {{_ui->actionLog1, 1}, {_ui->actionLog2, 2}, {_ui->actionLog3, 3}};
    for (auto [action, mode] : modes) {
        action->setData(mode);
        group->addAction(action);
    }
    menu->addActions(group->actions());
    _ui->actionLog3->setChecked(true);
    _ui->log_toolButton->setMenu(menu);
}

void GuiInterfaceItem::buildErrorInjectionMenu()
{
    _ui->error_inject_toolButton->setEnabled(false);
    if (!_bus)
        return;
    const std::vector<std::string> names = _bus->getErrorInjectionList();
    if (names.empty())
        return;
    _has_injections = true;
    _ui->error_inject_toolButton->setEnabled(true);
    auto* menu = new QMenu(this);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (int k = -1; k < static_cast<int>(names.size()); ++k) {
        auto* action = new QAction(k < 0 ? QStringLiteral("...") : QString::fromStdString(names[k]), group);
        action->setCheckable(true);
        action->setData(k);
    }
    menu->addActions(group->actions());
    _ui->error_inject_toolButton->setMenu(menu);
    connect(menu, &QMenu::triggered, this, &GuiInterfaceItem::onSelectedErrorInject);
    connect(_ui->error_inject_toolButton, &QToolButton::toggled, this, &GuiInterfaceItem::onToggleErrorInject);
}

void GuiInterfaceItem::bindInterfaceForm(QICDObjectHandler* handlerBinder)
{
    handlerBinder->setParentWidgetInterface(this);
    _handler = handlerBinder->handler;
    if (_handler)
        _handler->registerUiObject(this);

    auto* layout = new QVBoxLayout(_ui->widget_icd);
    layout->setContentsMargins(5, 5, 0, 0);
    QWidget* form = handlerBinder->getUi();
    if (form)
        layout->addWidget(form);

    connect(_ui->buttonGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &GuiInterfaceItem::onBusButtonClicked);
    connect(_ui->log_chooseDir, &QToolButton::clicked, this, &GuiInterfaceItem::onBusLogChooseDir);
    connect(_ui->log_toolButton, &QToolButton::toggled, this, &GuiInterfaceItem::onBusLog);
    connect(_ui->actionCommitChanges, &QAction::triggered, this, &GuiInterfaceItem::onCommitChanges);
    connect(_ui->actionRevertChanges, &QAction::triggered, this, &GuiInterfaceItem::onRevertChanges);
    connect(_ui->bus_errors_export_tb, &QToolButton::clicked, this, &GuiInterfaceItem::onExportBusErrors);
    connect(_ui->bus_error_clear_tb, &QToolButton::clicked, _ui->bus_err_cb, &QComboBox::clear);

    _ui->commit_toolButton->setEnabled(false);
    _ui->revert_toolButton->setEnabled(false);
    buildAperiodicMenu(form);
}

void GuiInterfaceItem::buildAperiodicMenu(QWidget* form)
{
    auto* menu = new QMenu(this);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);

    // One entry per aperiodic or request-type message, in table order; its
    // frames are the widgets named after the message's identifier and the
    // frame tag.
    struct Entry {
        QAction* action;
        QList<QWidget*> frames;
    };
    std::vector<Entry> entries;
    QICDNameIndex<std::size_t> byIdentifier(kMessageTag);
    const std::size_t count = _handler ? _handler->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        ICDMessage* message = _handler->getMessage(static_cast<unsigned int>(i));
        if (!message || (!message->isRequestType() && message->isPeriodic()))
            continue;
        auto* action = new QAction(QString::fromStdString(message->getName()), group);
        action->setCheckable(true);
        action->setData(QVariant::fromValue(message));
        byIdentifier.add(QString::fromStdString(message->getUiIdentifierName()), entries.size());
        entries.push_back({action, {}});
    }
    // One pass over the form finds every entry's frames, in the order of the
    // widget tree; the filters then go in message by message, as they did
    // when each message searched the form.
    const QList<QWidget*> widgets = form ? form->findChildren<QWidget*>() : QList<QWidget*>();
    for (QWidget* w : widgets)
        byIdentifier.forEachPrefixOf(w->objectName(), [&](std::size_t entry) { entries[entry].frames.append(w); });
    for (const Entry& entry : entries)
        for (QWidget* w : entry.frames)
            w->installEventFilter(new messageEventHandler(entry.action, _ui->send_async_toolButton, w));

    menu->addActions(group->actions());
    _ui->send_async_toolButton->setMenu(menu);
    connect(menu, &QMenu::triggered, this, &GuiInterfaceItem::onSelectedAperiodicMessage);
    connect(_ui->send_async_toolButton, &QToolButton::clicked, this, &GuiInterfaceItem::onSendAperiodicMessage);
}

void GuiInterfaceItem::buildTabMenus(QWidget* form)
{
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>()) {
        auto* menu = new QMenu(QStringLiteral("Select"), tabs);
        tabs->tabBar()->installEventFilter(new tabPressHandler(tabs->tabBar(), menu));
        for (int i = 0; i < tabs->count(); ++i)
            connect(menu->addAction(tabs->tabText(i)), &QAction::triggered, tabs,
                    [tabs, i](bool) { tabs->setCurrentIndex(i); });
    }
}

void GuiInterfaceItem::setSettings(QSettings* settings) { _settings = settings; }

void GuiInterfaceItem::hideInterfaceControlWidgets(bool hide)
{
    _ui->widget_busctrl->setVisible(!hide);
    _ui->widget_commitrevert->setVisible(!hide);
    _ui->widget_errors->setVisible(!hide);
}

void GuiInterfaceItem::criticalBox(const QString& text)
{
    QICDMessageBox::message(this, QCoreApplication::applicationName() + QStringLiteral(" Error"), text,
                            QMessageBox::Critical, QMessageBox::Ok);
}

// ---- events (dispatcher thread)

bool GuiInterfaceItem::consumeICDEvent(unsigned int event, unsigned long seq)
{
    if (!ICDUiObject::consumeICDEvent(event, seq))
        return false;
    switch (event) {
    case ICD_EVENT_ONBUSSTARTED:
        actionOnBus(true);
        // A value pending through the start stays offered: the start emptied
        // the queue, field changes with it, and may end with a round event.
        if (anySetValuePending())
            triggerActionButtons(true);
        break;
    case ICD_EVENT_ONBUSSTOPPED:
    case ICD_EVENT_ONSTOPREQUEST:
        actionOnBus(false);
        break;
    case ICD_EVENT_ONBUSERRORNONE:
    case ICD_EVENT_ONBUSERRORLOW:
    case ICD_EVENT_ONBUSERRORMEDIUM:
    case ICD_EVENT_ONBUSERRORHIGH:
        actionOnBusError(static_cast<_bus_error_severity>(event - ICD_EVENT_ONBUSERRORNONE));
        break;
    case ICD_EVENT_ONERRORINJECTIONSET:
        onErrorInjectionSet();
        break;
    case ICD_EVENT_ONERRORINJECTIONRESET:
        QMetaObject::invokeMethod(this, [this] {
            if (_ui->error_inject_toolButton->isChecked())
                _ui->error_inject_toolButton->setChecked(false);
        }, Qt::AutoConnection);
        break;
    case ICD_EVENT_ONBUSLOGSTARTED:
        emit onBusLogSignal(true);
        break;
    case ICD_EVENT_ONBUSLOGSTOPPED:
        emit onBusLogSignal(false);
        break;
    case ICD_EVENT_ONFIELDCHANGED:
        triggerActionButtons(true);
        break;
    case ICD_EVENT_COMMITCHANGES:
    case ICD_EVENT_REVERTCHANGES:
        // A commit or revert round leaves nothing pending, whoever started
        // it: this panel, a script, a plug-in.
        triggerActionButtons(false);
        break;
    case ICD_EVENT_ONCHANGESCOMMITTED:
    case ICD_EVENT_ONCHANGESREVERTED:
        // Delivered once the round is done; a value it did not take (set
        // since, or pending through a start, which ends with this event too)
        // stays offered.
        triggerActionButtons(anySetValuePending());
        break;
    case ICD_EVENT_UPDATEUI:
        onUpdateUi();
        break;
    default:
        break;
    }
    return true;
}

void GuiInterfaceItem::actionOnBus(bool started)
{
    const int state = started ? 1 : 0;
    if (_bus_state.exchange(state) == state)
        return;
    // Without injection names the button stays disabled for good.
    if (_has_injections)
        post(_ui->error_inject_toolButton, "setEnabled", started);
    post(_ui->widget_commitrevert, "setEnabled", started);
    post(_ui->status_toolButton, "setChecked", started);
    post(_ui->play_toolButton, "setChecked", started);
    // Whether configuration is under way is read where the button lives.
    QMetaObject::invokeMethod(this, [this, started] {
        _ui->stop_toolButton->setChecked(_ui->config_toolButton->isChecked() ? false : !started);
    }, Qt::AutoConnection);
}

void GuiInterfaceItem::triggerActionButtons(bool enable)
{
    // What the buttons show is read where they live, at the call: a call
    // for what was asked last adds nothing, and a script setting thousands
    // of fields would queue two calls on the GUI thread for each.
    if (_pending_shown.exchange(enable) == enable)
        return;
    // Decided where the buttons live: an edit open there keeps them offered.
    QMetaObject::invokeMethod(this, [this] { showCommitOffer(); }, Qt::AutoConnection);
    post(_ui->send_async_toolButton, "setEnabled", !enable);
}

// Commit and Revert are offered while a value is pending, and while the
// user is typing into a widget of the form: nothing is pending then (the
// entry reaches its field when the edit ends), but a click on either ends
// the edit first and must not be lost.
void GuiInterfaceItem::showCommitOffer()
{
    const bool offer = _pending_shown || QICDOpenEdits::instance()->anyOpenIn(this);
    _ui->commit_toolButton->setEnabled(offer);
    _ui->revert_toolButton->setEnabled(offer);
}

void GuiInterfaceItem::actionOnCommit() { triggerActionButtons(false); }

// Whether a transmit message holds a value not yet committed. A message
// committed or reverted directly (a plug-in's commit of one message, an
// automation's commit of one field) raises no round event.
bool GuiInterfaceItem::anyChangePending()
{
    // Counted by the messages as their fields' pending flags change.
    return _handler && _handler->anyTransmitFieldPending();
}

// Whether a transmit message holds a value somebody set and did not commit:
// before the first start, the description's own values do not count.
bool GuiInterfaceItem::anySetValuePending()
{
    return _handler && _handler->anySetValuePending();
}

void GuiInterfaceItem::onUpdateUi()
{
    // Commit and revert fall back once nothing is pending any more, however
    // the values were committed; only the panel's offer is checked, so a
    // refresh walks the messages only while commit and revert are offered.
    if (_pending_shown && !anyChangePending())
        triggerActionButtons(false);
    if (!_bus)
        return;
    // Counters are read here; the boxes are compared where they live.
    const int received = static_cast<int>(_bus->msgReceived() % 1000000000);
    const int sent = static_cast<int>(_bus->msgSent() % 2147483647);
    const int errors = _error_count.load();
    QMetaObject::invokeMethod(this, [this, received, sent, errors] {
        showCount(_ui->msgRcv, received);
        showCount(_ui->msgSent, sent);
        showCount(_ui->msgErr, errors);
        // Read here, not when the refresh was sent: a user's click on the box
        // in between would otherwise be undone by the older state.
        const bool onTheFly = _item && _item->commitOnTheFly;
        if (_ui->commit_onthefly_checkBox->isChecked() != onTheFly)
            _ui->commit_onthefly_checkBox->setChecked(onTheFly);
        repaint();
    }, Qt::AutoConnection);
}

// ---- slots (GUI thread)

void GuiInterfaceItem::update()
{
    if (_bus)
        actionOnBus(_bus->isStarted());
    QWidget::update();
    if (_handler)
        _handler->sendICDEvent(ICD_EVENT_UPDATEUI);
}

void GuiInterfaceItem::onBusButtonClicked(QAbstractButton* button)
{
    if (button == _ui->play_toolButton) {
        onBusStart(true);
        _ui->stop_toolButton->setChecked(false);
        _ui->config_toolButton->setChecked(false);
    } else if (button == _ui->stop_toolButton) {
        onBusStop(true);
        _ui->play_toolButton->setChecked(false);
    } else if (button == _ui->config_toolButton) {
        _ui->play_toolButton->setChecked(false);
        _ui->stop_toolButton->setChecked(false);
        _ui->config_toolButton->setChecked(true);
        onBusStop(true);
        onBusConfigure(true);
        _ui->config_toolButton->setChecked(false);
        _ui->stop_toolButton->setChecked(true);
    } else {
        return;
    }
    showBusButtons();
}

// A click toggles its button, and a start or stop that changes nothing (Start
// while the bus runs, a start that fails while it is stopped) raises no event
// that would set the buttons again: after every click they show the bus's
// state.
void GuiInterfaceItem::showBusButtons()
{
    const bool started = _bus && _bus->isStarted();
    _ui->play_toolButton->setChecked(started);
    _ui->stop_toolButton->setChecked(!started);
}

void GuiInterfaceItem::onBusStart(bool on)
{
    if (!on)
        return;
    if (_item && _item->start()) {
        post(_ui->status_toolButton, "setEnabled", true);
        return;
    }
    criticalBox(_handler ? QString::fromStdString(_handler->getBusErrorNotitication()) : QString());
    post(_ui->status_toolButton, "setEnabled", false);
}

void GuiInterfaceItem::onBusStop(bool on)
{
    if (!on)
        return;
    if (_item && _item->stop()) {
        post(_ui->status_toolButton, "setEnabled", true);
        return;
    }
    criticalBox(_handler ? QString::fromStdString(_handler->getBusErrorNotitication()) : QString());
    post(_ui->status_toolButton, "setEnabled", false);
}

void GuiInterfaceItem::onBusConfigure(bool on)
{
    if (!on || !_config_dialog)
        return;
    if (_bus)
        _config_dialog->onSetXMLFile(_bus->getXMLConfig());
    if (QICDMessageBox::exec(_config_dialog) != QDialog::Accepted)
        return;
    if (_bus) {
        _bus->setXMLConfig(_config_dialog->getXMLfile());
        _bus->configure();
    }
    if (_handler)
        _handler->sendICDEvent(ICD_EVENT_ONBUSCONFIGURED);
    emit _config_dialog->processed();
}

void GuiInterfaceItem::onValueChanged() { triggerActionButtons(true); }

// The edit the user is making in the form ends first: what was typed is
// taken or refused, and every widget shows its field, so what goes out (or
// comes back) is what the form shows. The buttons take no focus, so the
// edit would otherwise go on past the click. Every edit open in the panel
// ends (a plug-in's widget's too), and every one in a widget bound to a
// field of the interface, wherever it lies.
void GuiInterfaceItem::endEdits()
{
    QICDOpenEdits::instance()->endIn(this);
    if (_handler_binder)
        _handler_binder->endEdits();
}

void GuiInterfaceItem::onCommitChanges()
{
    endEdits();
    if (!_bus) {
        criticalBox(QStringLiteral("No existing bus link"));
        return;
    }
    if (!_item || _item->onCommitChanges() != 0)
        return;
    shortPause();
    if (_handler)
        _handler->sendICDEvent(ICD_EVENT_ONCHANGESCOMMITTED);
}

void GuiInterfaceItem::onRevertChanges()
{
    endEdits();
    if (!_handler) {
        std::cerr << "GuiInterfaceItem:: Error on RevertChanges (error " << 3 << ")" << std::endl;
        return;
    }
    for (std::size_t i = 0; i < _handler->size(); ++i) {
        ICDMessage* message = _handler->getMessage(static_cast<unsigned int>(i));
        if (!message || message->isRequestType())
            continue;
        message->revertChanges();
        if (const int error = message->getLastRawDataError()) {
            std::cerr << "GuiInterfaceItem:: Error on RevertChanges (error " << error << ")" << std::endl;
            return;
        }
    }
    shortPause();
    _handler->sendICDEvent(ICD_EVENT_ONCHANGESREVERTED);
}

void GuiInterfaceItem::onSelectedAperiodicMessage(QAction* action)
{
    action->setChecked(true);
    _ui->send_async_toolButton->setText(action->text());
    if (QMenu* menu = _ui->send_async_toolButton->menu())
        menu->setActiveAction(action);
    _ui->send_async_toolButton->setProperty("Message", action->data());
}

void GuiInterfaceItem::onSendAperiodicMessage()
{
    const QVariant selected = _ui->send_async_toolButton->property("Message");
    if (!selected.isValid() || !selected.canConvert<ICDMessage*>())
        return;
    ICDMessage* message = selected.value<ICDMessage*>();
    if (!message || !_handler)
        return;
    if (!message->isRequestType()) {
        // What goes out is what the form shows: the message's pending values
        // are committed first, as a plug-in's commit of one message does.
        message->commitChanges();
        message->touch();
        _handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
        _handler->sendICDEvent(ICD_EVENT_ONCHANGESCOMMITTED);
    } else {
        message->setRequested(true);
        _handler->sendICDEvent(ICD_EVENT_SENDREQUESTS);
    }
}
