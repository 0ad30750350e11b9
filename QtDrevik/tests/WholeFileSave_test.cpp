// The one writer of whole files: on a disk that runs full it either puts the
// complete new file in place or leaves the old one (or none) as it was, says
// why, and leaves no temporary file behind.

#include "WholeFileSave.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "SmallDisk.h"

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Save {
    const char* name;
    int oldSize;  // 0: no file before
    int newSize;
    qint64 room;  // bytes left for new data
    bool fits;
};

class FullDisk : public ::testing::TestWithParam<Save> {};

}  // namespace

TEST_P(FullDisk, TheOldFileOrNoneStaysAndTheReasonIsGiven)
{
    const Save& row = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    SmallDisk disk(tmp.filePath("disk"));
    const QString path = tmp.filePath("disk/user.txt");
    const QByteArray before(row.oldSize, 'o');
    if (row.oldSize > 0) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }
    ASSERT_TRUE(disk.leaveRoom(row.room)) << disk.how().toStdString();
    QByteArray after(row.newSize, 'n');
    after.append("end\n");

    QString why;
    const bool saved = WholeFileSave::save(path, after, &why);
    disk.lift();

    SCOPED_TRACE(disk.how().toStdString());
    EXPECT_EQ(saved, row.fits) << why.toStdString();
    if (row.fits) {
        EXPECT_EQ(bytesOf(path), after);
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    } else {
        EXPECT_EQ(bytesOf(path), row.oldSize > 0 ? before : QByteArray("<missing>"));
        const QString full = QString::fromLocal8Bit(std::strerror(disk.mounted() ? ENOSPC : EFBIG));
        EXPECT_EQ(why, full);
    }
    EXPECT_EQ(disk.files(), row.oldSize > 0 || row.fits ? QStringList{"user.txt"} : QStringList())
        << "no temporary file stays";
}

INSTANTIATE_TEST_SUITE_P(WholeFileSave, FullDisk,
                         ::testing::Values(Save{"NewFileNoRoom", 0, 6000, 0, false},
                                           Save{"OldFileAPageOfRoom", 3000, 10000, 4096, false},
                                           Save{"BeyondTheWriteBuffer", 3000, 40000, 8192, false},
                                           Save{"ItFits", 3000, 5000, 8192, true}),
                         [](const ::testing::TestParamInfo<Save>& info) { return std::string(info.param.name); });
