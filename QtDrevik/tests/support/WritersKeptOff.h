#pragma once
// Whether a writer would be kept off the file `name` leads to: a bus
// driver's output or log, which takes an exclusive flock on its file
// before emptying it, and finds the file held for reading.
#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

inline bool writersKeptOff(const QString& name)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool kept = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return kept;
}
