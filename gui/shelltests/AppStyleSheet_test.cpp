// The GUI run's style: the built-in message-box style alone, or with the
// session's style sheet, whose folder becomes the current folder.

#include <gtest/gtest.h>

#include "AppStyleSheet.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>

// Checks three results of AppStyleSheet::load side by side: the style text it returns, what it
// prints on standard output, and the current folder it leaves behind. The current folder belongs
// to the whole process, so a test that changes it has to put it back for the tests that follow.
TEST(AppStyleSheet, MissingFileKeepsTheFolderAndTheBuiltInStyle)
{
    const QString before = QDir::currentPath();
    for (const QString& file : {QString(), QString("/nonexistent/look.qss")}) {
        testing::internal::CaptureStdout();
        const QString style = AppStyleSheet::load(file);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), (before + "\n").toStdString());
        EXPECT_EQ(style, "QMessageBox { messagebox-text-interaction-flags: 1; }");
        EXPECT_EQ(QDir::currentPath(), before);
    }
}

TEST(AppStyleSheet, SheetFolderBecomesCurrent)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path()) + "/looks";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile sheet(folder + "/look.qss");
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("QLabel { background-image: url(stripes.png); }");
    sheet.close();
    const QString before = QDir::currentPath();

    testing::internal::CaptureStdout();
    const QString style = AppStyleSheet::load(folder + "/look.qss");
    const std::string out = testing::internal::GetCapturedStdout();
    const QString now = QDir::currentPath();
    // Read into now first, because this line undoes the change being checked.
    QDir::setCurrent(before);
    // The current folder is reported with symbolic links resolved, so the expected path is
    // resolved too; the "Loading" line keeps the path as it was passed.
    EXPECT_EQ(now, QDir(folder).canonicalPath());
    EXPECT_EQ(out, (before + "\nLoading style sheet " + folder + "/look.qss\nCurrent directory changed in " + now +
                    "\n")
                       .toStdString());
    EXPECT_EQ(style, "QMessageBox { messagebox-text-interaction-flags: 1; }"
                     "QLabel { background-image: url(stripes.png); }");
}
