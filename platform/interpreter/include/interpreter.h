#pragma once
// The hand-over of the main program's objects to the `interpreter` module.
// The main program calls the three PyInterpreterInit__ functions once each,
// in this order, after its window's session exists and before any interface
// is built. Scripts reach these objects through `import interpreter` once the
// main program's classes exist; until then the module only stores them.

class GenericInterfaceManager;
class GenericPluginsManager;
class QMainWindow;

void PyInterpreterInit__InterfaceManager(GenericInterfaceManager* manager);
void PyInterpreterInit__PluginsManager(GenericPluginsManager* manager);
void PyInterpreterInit__SetMainWindow(QMainWindow* window);

// The main window handed over at start-up, or null.
QMainWindow* getMainWindow();
