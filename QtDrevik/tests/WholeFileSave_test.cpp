// The one writer of whole files: on a disk that runs full it either puts the
// complete new file in place or leaves the old one (or none) as it was, says
// why, and leaves no temporary file behind.

#include "WholeFileSave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

// A file with another hard link, a mode of its own, an extended attribute or
// another owner is saved in place: every name sees the new text, and the
// file keeps its mode, attribute and owner. A file with none of these is
// replaced whole by a new one, as before.
TEST(WholeFileSave, KeepsLinksModeAttributesAndOwner)
{
    const struct {
        const char* name;
        bool link;
        bool attribute;
        bool otherOwner;  // root only
    } rows[] = {{"HardLink", true, false, false},
                {"Attribute", false, true, false},
                {"OtherOwner", false, false, true},
                {"All", true, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString path = tmp.filePath("demo.xml");
        const QString other = tmp.filePath("demo-link.xml");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("<old text that is longer/>\n") > 0);
        }
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chmod(name.constData(), 0640), 0);
        if (row.link)
            ASSERT_EQ(::link(name.constData(), QFile::encodeName(other).constData()), 0);
        if (row.attribute && ::setxattr(name.constData(), "user.kept", "yes", 3, 0) != 0)
            GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
        if (row.otherOwner && ::geteuid() != 0)
            continue;
        if (row.otherOwner)
            ASSERT_EQ(::chown(name.constData(), 4321, 4322), 0);
        struct stat before;
        ASSERT_EQ(::stat(name.constData(), &before), 0);

        QString why;
        ASSERT_TRUE(WholeFileSave::save(path, QByteArray("<new/>\n"), &why)) << why.toStdString();

        struct stat after;
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        EXPECT_EQ(bytesOf(path), "<new/>\n");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        if (row.link) {
            EXPECT_EQ(bytesOf(other), "<new/>\n");
            EXPECT_EQ(after.st_nlink, 2u);
        }
        if (row.attribute) {
            char value[8] = {};
            EXPECT_EQ(::getxattr(name.constData(), "user.kept", value, sizeof value), 3);
            EXPECT_STREQ(value, "yes");
        }
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), row.link ? 2 : 1)
            << "nothing stays beside it";
    }
}
