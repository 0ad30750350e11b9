/*
 * Paths are converted once, when stored; lookups return them unchanged.
 */
#include "InterfaceFiles.h"

#include "FileNameCodec.h"

void InterfaceFiles::set(QString key, QString value)
{
    value.replace('\\', '/');
    const auto where = [this](QString name) {
        // With base "/s", "./a.xml" gives "/s/a.xml" and "../x" gives "/s./x".
        if (name.startsWith('.'))
            name.replace(0, 1, base);
        return name;
    };
    files.insert(key, where(FileNameCodec::nameMeant(value, where)));
}

QString InterfaceFiles::get(QString key) const
{
    return files.value(key);
}
