// The plug-in menu builder of the main window.
#include "TevlinMainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QVariant>

#include <iostream>

#include "ICDPluginObject.h"
#include "QPluginAction.h"

namespace {

QAction* entryNamed(QMenu* menu, const QString& name)
{
    for (QAction* entry : menu->actions()) {
        if (entry->text() == name)
            return entry;
    }
    return nullptr;
}

// A menu or group goes into the existing sub-menu of its name, or a new one.
// A plain entry of that name cannot hold children: the action is skipped
// (a sub-menu of its own would be found again by nobody, and every later
// parse would add one more).
QMenu* parseMenuAction(ICDPluginObject* plugin, QMenu* menu, ICDPluginAction* action, QAction* existing,
                       const QString& name)
{
    QMenu* sub = existing != nullptr ? existing->menu() : menu->addMenu(name);
    if (sub == nullptr) {
        std::cerr << "Plugin action '" << action->getName() << "' skipped: '" << menu->title().toStdString()
                  << "' holds a plain entry of that name" << std::endl;
        return nullptr;
    }
    for (ICDPluginAction* child : action->children)
        TevlinMainWindow::parsePluginAction(plugin, sub, child);
    if (existing == nullptr && action->getActionType() == ACTION_TYPE_EX_GROUP) {
        auto* group = new QActionGroup(sub);
        group->setExclusive(true);
        for (QAction* entry : sub->actions())
            group->addAction(entry);
    }
    return sub;
}

}  // namespace

QMenu* TevlinMainWindow::parsePluginAction(ICDPluginObject* plugin, QMenu* menu, ICDPluginAction* action)
{
    if (plugin == nullptr || menu == nullptr || action == nullptr)
        return nullptr;
    if (action->getActionKind() == ACTION_KIND_CALLABLE)
        return nullptr;
    const QString name = QString::fromStdString(action->getName());
    QAction* existing = entryNamed(menu, name);
    const ICDPluginActionType type = action->getActionType();
    if (type == ACTION_TYPE_MENU || type == ACTION_TYPE_EX_GROUP)
        return parseMenuAction(plugin, menu, action, existing, name);
    if (existing != nullptr)
        return menu;

    QAction* entry = menu->addAction(name);
    entry->setProperty("Identifier", QVariant::fromValue<uint>(action->getId()));
    if (type == ACTION_TYPE_CHECKABLE) {
        entry->setCheckable(true);
        entry->setChecked(action->getChecked());
    }
    auto* router = new QPluginAction(action, plugin);
    QObject::connect(entry, &QAction::triggered, router, &QPluginAction::trigger);
    return menu;
}
