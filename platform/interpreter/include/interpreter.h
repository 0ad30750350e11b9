#pragma once
// The hand-over of the main program's objects to the `interpreter` module.
// The main program calls the three PyInterpreterInit__ functions once each,
// in this order, after its window's session exists and before any interface
// is built. Scripts reach the interfaces and the tool plug-ins through
// `import interpreter`: interfaceCount(), interface(index or name),
// pluginCount(), plugin(index or name), and the Interface, Plugin and Action
// objects these return.

class GenericInterfaceManager;
class GenericPluginsManager;
class QMainWindow;

void PyInterpreterInit__InterfaceManager(GenericInterfaceManager* manager);
void PyInterpreterInit__PluginsManager(GenericPluginsManager* manager);
void PyInterpreterInit__SetMainWindow(QMainWindow* window);

// The objects handed over at start-up, or null.
QMainWindow* getMainWindow();
GenericInterfaceManager* getInterfaceManager();
GenericPluginsManager* getPluginsManager();
