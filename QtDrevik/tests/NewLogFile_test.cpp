// Log files under names no other file holds: the usual name first, then
// numbered ones, each made exclusively, also by threads at the same time.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include "HeldLogNames.h"
#include "NewLogFile.h"

TEST(NewLogFile, NumbersGoBeforeTheFileNamesExtension)
{
    const struct {
        const char* name;
        int n;
        const char* numbered;
    } cases[] = {
        {"/logs/NAV__2024_03_05_14_07_09.log", 2, "/logs/NAV__2024_03_05_14_07_09_2.log"},
        {"/logs/v1.2/check.step_2024.log", 13, "/logs/v1.2/check.step_2024_13.log"},
        {"/logs/v1.2/noext", 3, "/logs/v1.2/noext_3"},
        {"relative.log", 2, "relative_2.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewLogFile::numbered(c.name, c.n), c.numbered) << c.name;
}

// The first stamps of a program, made by eight threads at once (two
// interfaces starting their logs together), are all whole: Qt's own date
// formatting gave an empty text now and then when first used that way.
TEST(NewLogFile, StampsMadeOnSeveralThreadsAtOnceAreWhole)
{
    const QDateTime when(QDate(2026, 3, 5), QTime(4, 7, 9));
    QString stamps[8];
    std::vector<std::thread> threads;
    for (QString& stamp : stamps)
        threads.emplace_back([&stamp, &when] { stamp = NewLogFile::stamp(when); });
    for (std::thread& t : threads)
        t.join();
    for (const QString& stamp : stamps)
        EXPECT_EQ(stamp.toStdString(), "2026_03_05_04_07_09");
    EXPECT_EQ(NewLogFile::stamp(QDateTime(QDate(999, 12, 31), QTime(23, 59, 58))).toStdString(),
              "0999_12_31_23_59_58");
}

// Eight threads open a log of one name at once: eight files, the usual name
// and _2 to _8, each written by exactly one of them; a file that was there
// already keeps its content.
TEST(NewLogFile, LogsOfOneNameAtOnceEachGetAFileOfTheirOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("bus.log");
    const int threads = 8;
    std::vector<QString> opened(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            QFile file;
            QString why;
            if (!NewLogFile::open(&file, name, &why))
                return;
            file.write(QByteArray::number(i));
            opened[i] = file.fileName();
        });
    for (std::thread& t : workers)
        t.join();
    QSet<QString> expected{name};
    for (int n = 2; n <= threads; ++n)
        expected.insert(NewLogFile::numbered(name, n));
    QSet<QString> names;
    for (int i = 0; i < threads; ++i) {
        QFile file(opened[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(file.readAll(), QByteArray::number(i));
        names.insert(opened[i]);
    }
    EXPECT_EQ(names, expected);

    QFile next;
    ASSERT_TRUE(NewLogFile::open(&next, name));
    EXPECT_EQ(next.fileName(), NewLogFile::numbered(name, threads + 1));
}

TEST(NewLogFile, AFolderThatDoesNotExistGivesTheReason)
{
    QTemporaryDir dir;
    QFile file;
    QString why;
    EXPECT_FALSE(NewLogFile::open(&file, dir.filePath("no/folder/bus.log"), &why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(QFile::exists(dir.filePath("no/folder/bus.log")));
}

// A script's log: a name held by anything, a link that leads nowhere
// included, is skipped; a link's target is never made or written.
TEST(NewLogFile, ALogGoesToTheFirstNameNothingHoldsAndNeverThroughALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const HeldLogNames::Case& c : HeldLogNames::cases()) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QString("logs%1").arg(++n));
        const QString outside = dir.filePath(QString("outside%1").arg(n));
        ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(outside));
        const std::string name = (folder + "/run.log").toStdString();
        const HeldLogNames::Planted planted{outside.toStdString()};
        ASSERT_TRUE(planted.plant(c.first, name, "first"));
        ASSERT_TRUE(planted.plant(c.second, (folder + "/run_2.log").toStdString(), "second"));

        QFile file;
        QString why;
        ASSERT_TRUE(NewLogFile::open(&file, folder + "/run.log", &why)) << why.toStdString();
        EXPECT_EQ(file.fileName(), folder + "/run_3.log");
        EXPECT_EQ(file.write("line\n"), 5);
        file.close();
        EXPECT_EQ(HeldLogNames::slurp((folder + "/run_3.log").toStdString()), "line\n");
        EXPECT_TRUE(planted.intact(c.first, name, "first"));
        EXPECT_TRUE(planted.intact(c.second, (folder + "/run_2.log").toStdString(), "second"));
    }
}
