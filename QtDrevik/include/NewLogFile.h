#pragma once
// Opens a log file under a name no other file holds.
#include <QDateTime>
#include <QFile>
#include <QString>

class NewLogFile {
public:
    // Creates and opens `file` for writing, unbuffered, under `name`, or, when anything holds
    // that name already (a file, a folder, a FIFO, a symbolic link, one that
    // leads nowhere included: a log never writes through a link), under the first free one of `name` with
    // "_2", "_3", ... put before its extension ("bus_2.log"). The file is
    // created exclusively, so two logs started at the same time never share
    // a name and no log ever empties another one. False, with the reason in
    // `why`, when no file can be created (a missing folder, no permission).
    static bool open(QFile* file, const QString& name, QString* why = nullptr);
    // `name` with `_<n>` put before the extension of its file name.
    static QString numbered(const QString& name, int n);
    // The time part of a log's name, "yyyy_MM_dd_HH_mm_ss". Made from the
    // date's and time's numbers, not by QLocale's formatting: that reads
    // Qt's calendar and locale data, which is not safe to set up from two
    // threads at once (two interfaces starting their logs together got an
    // empty text now and then), and a log name does not follow the user's
    // locale anyway.
    static QString stamp(const QDateTime& when);
};
