#pragma once
// The hand-over of the main program's objects to the `interpreter` module.
// The main program calls the three PyInterpreterInit__ functions once each,
// in this order, after its window's session exists and before any interface
// is built. Scripts reach the interfaces and the tool plug-ins through
// `import interpreter`: interfaceCount(), interface(index or name),
// pluginCount(), plugin(index or name), and the Interface, Plugin and Action
// objects these return.

#include <chrono>
#include <functional>

class GenericInterfaceManager;
class GenericPluginsManager;
class QMainWindow;

// Handing over an interface manager also opens script access anew after an
// earlier end (below).
void PyInterpreterInit__InterfaceManager(GenericInterfaceManager* manager);
void PyInterpreterInit__PluginsManager(GenericPluginsManager* manager);
void PyInterpreterInit__SetMainWindow(QMainWindow* window);

// The objects handed over at start-up, or null.
QMainWindow* getMainWindow();
GenericInterfaceManager* getInterfaceManager();
GenericPluginsManager* getPluginsManager();

// The end of the run, before the main program destroys plug-ins and
// drivers: from then on every call of a script through the module (its
// functions and the Interface, Plugin and Action objects scripts still hold)
// raises RuntimeError saying that what it names is gone. Then waits until
// the calls already in progress have returned, calling `whileWaiting` now
// and then meanwhile (a call in progress may be waiting for the caller's
// thread: the GUI thread passes its event processing), for at most
// `timeout`. True when no call was left in progress. Never call it holding
// the interpreter lock: a call in progress may need it to return.
bool PyInterpreterEnd__ScriptAccess(const std::function<void()>& whileWaiting, std::chrono::milliseconds timeout);
