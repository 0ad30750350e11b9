#pragma once
// The blocking call of a main window's dialog slot on the GUI thread, with a
// text answer. Internal to the library.

#include <QString>

// Invokes the slot `slot` of the main window (getMainWindow) on the GUI
// thread and waits for its answer: with the texts a and b (UTF-8, null as a
// null string) and c only when it is not null. Empty when there is no window
// or slot, on the GUI thread itself, and on a thread that must not wait for
// the GUI thread (that one also writes a line on the standard error). Lets
// the interpreter lock go while it waits, when the calling thread holds it.
QString mainWindowDialogText(const char* slot, const char* a, const char* b, const char* c);
