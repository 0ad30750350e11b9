#include "messageEventHandler.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWidget>

#include "ICDMessage.h"
#include "ICDMessageMetaType.h"

namespace {

// An icon of the program's images, read once: a form has a filter on every
// message frame, and reading the image for each one costs more than all the
// rest a filter does. GUI thread; the icons stay for the life of the process
// (never destroyed after the application).
QIcon programIcon(const QString& path)
{
    static auto* icons = new QHash<QString, QIcon>;
    auto found = icons->constFind(path);
    if (found == icons->constEnd())
        found = icons->insert(path, QIcon(path));
    return *found;
}

}  // namespace

messageEventHandler::messageEventHandler(QAction* action, QToolButton* sendButton, QWidget* widget)
    : QObject(widget), _message_action(action), _send_button(sendButton)
{
    // Context-menu events must reach the frame, where this filter sees them.
    widget->setContextMenuPolicy(Qt::DefaultContextMenu);

    // The menu has no parent: it outlives nothing it refers to but the frame's
    // actions, and is kept to the end of the process.
    _menu = new QMenu();
    if (_message_action)
        _message = _message_action->data().value<ICDMessage*>();

    _double_click_switch = new QAction(QStringLiteral("enable send/receive on double click"), widget);
    _double_click_switch->setCheckable(true);
    _double_click_switch->setChecked(false);

    if (_message) {
        const QString name = _message_action->text();
        _direction_action = new QAction(programIcon(_message->isRequestType() ? QStringLiteral(":/icons/Up")
                                                                               : QStringLiteral(":/icons/Down")),
                                        QString(), widget);
        _direction_action->setEnabled(false);

        _select_action = new QAction(programIcon(QStringLiteral(":/icons/Apply")), QStringLiteral("Select %1").arg(name), widget);
        connect(_select_action, &QAction::triggered, _message_action, &QAction::trigger);

        _send_action = new QAction(programIcon(QStringLiteral(":/icons/Refresh")),
                                   QStringLiteral("Select and Send/Receive %1").arg(name), widget);
        connect(_send_action, &QAction::triggered, this, &messageEventHandler::onSendReceive);
    }

    _menu->addAction(_double_click_switch);
    _menu->addSeparator();
    if (_direction_action)
        _menu->addAction(_direction_action);
    _menu->addSeparator();
    if (_select_action)
        _menu->addAction(_select_action);
    if (_send_action)
        _menu->addAction(_send_action);
}

messageEventHandler::~messageEventHandler()
{
    restoreCursor();
}

void messageEventHandler::onSendReceive()
{
    if (_select_action)
        _select_action->trigger();
    if (_send_button)
        _send_button->click();
}

bool messageEventHandler::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return onMouse(event);
    case QEvent::ContextMenu:
        onContextMenu(event);
        return false;
    case QEvent::Enter:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isEnabled())
            showHand();
        return false;
    // The override cursor is the whole application's: it goes back whenever
    // the pointer leaves, and when the frame is disabled or hidden under it
    // (a disabled frame may never see its leave).
    case QEvent::Leave:
    case QEvent::Hide:
        restoreCursor();
        return false;
    case QEvent::EnabledChange:
        if (auto* w = qobject_cast<QWidget*>(watched); w && !w->isEnabled())
            restoreCursor();
        return false;
    default:
        return QObject::eventFilter(watched, event);
    }
}

// Each hand set here is restored once, so the application's stack of
// override cursors never keeps one of this filter's.
void messageEventHandler::showHand()
{
    if (_hand_shown)
        return;
    QApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    _hand_shown = true;
}

void messageEventHandler::restoreCursor()
{
    if (!_hand_shown)
        return;
    _hand_shown = false;
    QApplication::restoreOverrideCursor();
}

bool messageEventHandler::onMouse(QEvent* event)
{
    // Every press is swallowed, so the frame itself never sees one.
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return true;
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (_send_action && _send_action->isEnabled() && _double_click_switch->isChecked())
            _send_action->trigger();
    } else if (_select_action) {
        _select_action->trigger();
    }
    return true;
}

void messageEventHandler::onContextMenu(QEvent* event)
{
    if (!_message)
        return;
    const QString name = _message_action->text();
    if (_message->isRequestType())
        _direction_action->setText(QStringLiteral("Received %1 = %2").arg(name).arg(_message->getMsgReceived()));
    else
        _direction_action->setText(QStringLiteral("Sent %1 = %2").arg(name).arg(_message->getMsgSent()));
    // A double click later sends only when sending was possible at this time.
    _send_action->setEnabled(_send_button && _send_button->isEnabled());
    _menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
}
