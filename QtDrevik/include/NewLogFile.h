#pragma once
// Opens a log file under a name no other file holds.
#include <QFile>
#include <QString>

class NewLogFile {
public:
    // Creates and opens `file` for writing, unbuffered, under `name`, or, when a file of
    // that name exists already, under the first free one of `name` with
    // "_2", "_3", ... put before its extension ("bus_2.log"). The file is
    // created exclusively, so two logs started at the same time never share
    // a name and no log ever empties another one. False, with the reason in
    // `why`, when no file can be created (a missing folder, no permission).
    static bool open(QFile* file, const QString& name, QString* why = nullptr);
    // `name` with `_<n>` put before the extension of its file name.
    static QString numbered(const QString& name, int n);
};
