#include "tabPressHandler.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

tabPressHandler::tabPressHandler(QWidget* tabBar, QMenu* menu) : QObject(tabBar), _menu(menu)
{
    // Context-menu events must reach the tab bar, where this filter sees them.
    tabBar->setContextMenuPolicy(Qt::DefaultContextMenu);
}

bool tabPressHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    if (_menu)
        _menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
}
