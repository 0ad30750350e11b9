#include "NewLogFile.h"

#include <sys/stat.h>

namespace {
// Enough for every log a bench starts within one second, and a bound for a
// folder that refuses new names for another reason than a taken name.
constexpr int kMostNumbers = 10000;
}  // namespace

QString NewLogFile::numbered(const QString& name, int n)
{
    // The extension is looked for in the file name only, not in its folders.
    const int fileStart = name.lastIndexOf('/') + 1;
    int point = name.lastIndexOf('.');
    if (point < fileStart)
        point = name.size();
    return name.left(point) + "_" + QString::number(n) + name.mid(point);
}

bool NewLogFile::open(QFile* file, const QString& name, QString* why)
{
    for (int n = 1; n <= kMostNumbers; ++n) {
        file->setFileName(n == 1 ? name : numbered(name, n));
        // NewOnly creates the file or fails when it exists, in one step.
        // Unbuffered: a write that fails says so itself, with its reason.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        // A name held by anything (a symbolic link that leads nowhere
        // included, which the exclusive creation does not follow) is
        // skipped; another failure is the folder's.
        struct stat held;
        if (::lstat(QFile::encodeName(file->fileName()).constData(), &held) != 0) {
            if (why)
                *why = file->errorString();
            return false;
        }
    }
    if (why)
        *why = QStringLiteral("every numbered name up to %1 is taken").arg(kMostNumbers);
    return false;
}

QString NewLogFile::stamp(const QDateTime& when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    return QString::asprintf("%04d_%02d_%02d_%02d_%02d_%02d", date.year(), date.month(), date.day(), time.hour(),
                             time.minute(), time.second());
}
