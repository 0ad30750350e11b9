#pragma once
// The application's style in GUI mode: the built-in message-box style and
// the session's style sheet file.

#include <QString>

class AppStyleSheet {
public:
    // The style text: message-box texts selectable with the mouse, then the
    // text of `file` when it exists. Writes the current folder; for an
    // existing file also "Loading style sheet <file>", makes the file's
    // folder current (relative paths in the sheet resolve there, for the
    // rest of the run) and writes "Current directory changed in <folder>".
    static QString load(const QString& file);
};
