#pragma once
// The two boxes of the last moments of a run: a fatal Qt message and the
// crash report. Both show only in GUI mode (TopLevelException::useMsgBox)
// and only on the GUI thread: console and batch runs are unattended, often
// without a screen, and a box nobody closes would stop them for ever.

class QString;

// A modal critical box without parent, title "Fatal Error", one OK button.
void showFatalBox(const QString& message);

// The crash report as a critical box with the given title; the caller has
// written the report to the error stream already.
void showCrashBox(const char* title, const char* report);

// True when a box may be shown now: GUI mode, on the GUI thread.
bool boxesAllowedHere();
