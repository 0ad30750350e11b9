// Holds and save locks on the files a run reads and saves: a hold keeps
// writers off under every name of the file; a save lock is met under every
// name, and holds never stand in its way.

#include "FileHold.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <unistd.h>

#include "support/WritersKeptOff.h"

namespace {

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

QByteArray nameOf(const QString& path) { return QFile::encodeName(path); }

}  // namespace

TEST(FileHold, AHoldKeepsWritersOffEveryNameAndMovesToTheFileNowThere)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("auto.xml");
    const QString link = tmp.filePath("link.xml");
    writeText(path, "<ICDObjects/>\n");
    ASSERT_EQ(::symlink(nameOf(path).constData(), nameOf(link).constData()), 0);
    EXPECT_FALSE(writersKeptOff(path));

    FileHold::holdForReading(path);
    EXPECT_TRUE(writersKeptOff(path));
    EXPECT_TRUE(writersKeptOff(link));

    // A save by rename puts a new file in place: held again, the new one is
    // held and the old one let go.
    const QString fresh = tmp.filePath("fresh.xml");
    writeText(fresh, "<ICDObjects></ICDObjects>\n");
    const int old = ::open(nameOf(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::rename(nameOf(fresh).constData(), nameOf(path).constData()), 0);
    EXPECT_FALSE(writersKeptOff(path));
    FileHold::holdForReading(path);
    EXPECT_TRUE(writersKeptOff(path));
    EXPECT_EQ(::flock(old, LOCK_EX | LOCK_NB), 0) << "the file replaced is no longer held";
    ::close(old);
}

TEST(FileHold, ASaveLockIsMetUnderEveryNameAndHoldsDoNotStopIt)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("auto.xml");
    const QString hardLink = tmp.filePath("other-name.xml");
    writeText(path, "<ICDObjects/>\n");
    ASSERT_EQ(::link(nameOf(path).constData(), nameOf(hardLink).constData()), 0);

    bool busy = true;
    EXPECT_EQ(FileHold::lockForSave(tmp.filePath("none.xml"), 0, &busy), -1);
    EXPECT_FALSE(busy) << "a file that is not there is new: nothing to wait for";

    // Held by this run and by another open (another run's hold).
    FileHold::holdForReading(path);
    const int otherHold = ::open(nameOf(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(otherHold, LOCK_SH | LOCK_NB), 0);
    const int saving = FileHold::lockForSave(path, 0, &busy);
    EXPECT_GE(saving, 0);
    EXPECT_FALSE(busy);

    // Another save of the same file, by its other name, waits, then gives up.
    EXPECT_EQ(FileHold::lockForSave(hardLink, 100, &busy), -1);
    EXPECT_TRUE(busy);
    ::close(saving);
    const int next = FileHold::lockForSave(hardLink, 0, &busy);
    EXPECT_GE(next, 0);
    EXPECT_FALSE(busy);
    ::close(next);
    ::close(otherHold);
}
