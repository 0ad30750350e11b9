#include "InterfaceFiles.h"

void InterfaceFiles::set(QString key, QString value)
{
    value.replace('\\', '/');
    if (value.startsWith('.'))
        value.replace(0, 1, base);
    files.insert(key, value);
}

QString InterfaceFiles::get(QString key) const
{
    return files.value(key);
}
