#include "WholeFileSave.h"
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

bool WholeFileSave::save(const QString& path, const QByteArray& bytes, QString* why)
{
    return save(path, bytes.constData(), bytes.size(), why);
}

bool WholeFileSave::save(const QString& path, const char* data, qint64 size, QString* why)
{
    QString reason;
    QSaveFile file(path);
    // Unbuffered: every write reaches the system at once, so a failure shows
    // here and not in a last flush inside commit(), which would not report it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    // A write the system takes only in part is tried again with the rest:
    // the next attempt fails with the reason (no space left, file too large).
    qint64 left = size;
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    bool complete = left == 0 && file.error() == QFileDevice::NoError;
    if (!complete) {
        reason = file.errorString();
    } else if (::fsync(file.handle()) != 0) {
        // Some file systems report a lack of space only when the data is
        // stored (delayed allocation, network file systems).
        reason = QString::fromLocal8Bit(std::strerror(errno));
        complete = false;
    }
    if (complete && !file.commit()) {
        reason = file.errorString();
        complete = false;
    } else if (!complete) {
        file.cancelWriting();  // commit() now removes the temporary file
        file.commit();
    }
    if (!complete && why)
        *why = reason.isEmpty() ? QStringLiteral("the file could not be written") : reason;
    return complete;
}
