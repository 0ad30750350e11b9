/*
 * Passes an action's identifier to its plug-in through two unowned pointers, which must outlive
 * this object.
 */
#include "QPluginAction.h"

#include "ICDPluginObject.h"

QPluginAction::QPluginAction(ICDPluginAction* action, ICDPluginObject* plugin)
    : QObject(nullptr), _action(action), _plugin(plugin)
{
}

void QPluginAction::trigger(bool checked)
{
    // For other action types `checked` is dropped.
    if (_action->getActionType() == ACTION_TYPE_CHECKABLE)
        _action->setChecked(checked);
    _plugin->onPluginAction(_action->getId());
}
