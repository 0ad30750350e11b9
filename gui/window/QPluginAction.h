#ifndef QPLUGINACTION_H
#define QPLUGINACTION_H

#include <QObject>

class ICDPluginAction;
class ICDPluginObject;

// Routes a click on a plug-in's menu entry back to the plug-in. One per
// entry of a normal or checkable action; lives as long as the program.
class QPluginAction : public QObject {
    Q_OBJECT

public:
    QPluginAction(ICDPluginAction* action, ICDPluginObject* plugin);

public slots:
    // Stores the checked state in a checkable action first, so the plug-in
    // reads the new state, then tells the plug-in the action's identifier.
    void trigger(bool checked);

private:
    ICDPluginAction* _action;
    ICDPluginObject* _plugin;
};

#endif  // QPLUGINACTION_H
