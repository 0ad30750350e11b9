#pragma once
// The path table of one interface (or of one global key): every path value
// of the session file is stored through the same rule.

#include <QMap>
#include <QString>

class InterfaceFiles
{
public:
    // `baseFolder`: the session file's folder, without a final separator.
    explicit InterfaceFiles(const QString& baseFolder = QString()) : base(baseFolder) {}

    // Stores `value` under `key`. A "\" reads as "/" (session files written
    // on Windows); then a value whose first character is "." has exactly
    // that character replaced by the base folder ("./a.xml" names a.xml
    // beside the session file; "../x" does not name the parent). Any other
    // value stays as it is, relative to the current folder. A value read
    // from a Latin-1 session names the file of its text when that one is
    // there, else the file its bytes name (FileNameCodec::nameMeant).
    void set(QString key, QString value);

    // The stored value; empty for a key never set.
    QString get(QString key) const;

    QString base;
    QMap<QString, QString> files;
};
