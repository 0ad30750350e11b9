// The About dialog: its form, the table rows made from "@@@" entries, the
// HTML row helper and closing by its Close button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "KxAboutDialog.h"

namespace {

// Qt needs an application object before the first widget is constructed and allows one per
// process, so the tests here call this first. The function-local static makes the object on the
// first call and hands back the same one later. It is never deleted.
QApplication& appKxAboutDialog()
{
    // QApplication keeps a reference to argc and the argv pointer for as long as it lives, so all
    // three are static; as plain locals they would dangle once this function returned.
    static int argc = 1;
    static char name[] = "KxAboutDialog_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

QStringList rowTexts(const QTableWidget* table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* item = table->item(row, column);
        texts << (item ? item->text() : QString("<none>"));
    }
    return texts;
}

}  // namespace

TEST(KxAboutDialog, FormHasTheTwoTextsTheTwoTablesAndOnlyClose)
{
    appKxAboutDialog();
    KxAboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_EQ(dialog.size(), QSize(508, 587));
    // exec() has not run yet, so the modality seen here was set while the dialog was constructed.
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);

    const std::vector<std::pair<const char*, const char*>> boxes = {
        {"groupBox_3", "Application"}, {"groupBox_4", "Session"}, {"groupBox", "Bus"}, {"groupBox_2", "Plugin"}};
    for (const auto& [name, title] : boxes) {
        auto* box = dialog.findChild<QGroupBox*>(name);
        // findChild() gives null for an unknown object name; the assertion leaves the test before
        // the next line would dereference it.
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->title(), title);
    }
    for (const char* name : {"application_about", "session_about"}) {
        auto* label = dialog.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        // This is the text before any setter is called. The rich text format makes the label
        // render HTML without guessing from the content.
        EXPECT_EQ(label->text(), "TextLabel");
        EXPECT_EQ(label->textFormat(), Qt::RichText);
    }
    for (const char* name : {"bus_table", "plugin_table"}) {
        auto* table = dialog.findChild<QTableWidget*>(name);
        ASSERT_NE(table, nullptr) << name;
        // Asserted, because horizontalHeaderItem() returns null for a column that does not exist.
        ASSERT_EQ(table->columnCount(), 3);
        EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Name");
        EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Date");
        EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Version");
        EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_TRUE(table->alternatingRowColors());
        EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
        EXPECT_TRUE(table->verticalHeader()->isHidden());
    }
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    // standardButtons() combines the flags of all standard buttons in the box, so equality also
    // rules out a second one.
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Close);
}

TEST(KxAboutDialog, EachEntryGivesOneRowFilledOnlyWhenItHasThreeParts)
{
    appKxAboutDialog();
    KxAboutDialog dialog;
    auto* bus = dialog.findChild<QTableWidget*>("bus_table");
    auto* plugins = dialog.findChild<QTableWidget*>("plugin_table");

    // Six entries with 3, 2, 4, 3, 1 and 3 parts. "@@@@@@" is two separators around three empty
    // parts, so its row gets items with empty texts, while "two@@@parts" still takes up a row but
    // gets no items.
    dialog.setBusAbout({"libPennark.so@@@Mon Dec 14 10:00:00 2026@@@1.2", "two@@@parts", "a@@@b@@@c@@@d",
                        "@@@@@@", "", "x@@@@@@z"});
    ASSERT_EQ(bus->rowCount(), 6);
    EXPECT_EQ(rowTexts(bus, 0), QStringList({"libPennark.so", "Mon Dec 14 10:00:00 2026", "1.2"}));
    EXPECT_EQ(rowTexts(bus, 1), QStringList({"<none>", "<none>", "<none>"}));
    EXPECT_EQ(rowTexts(bus, 2), QStringList({"<none>", "<none>", "<none>"}));
    EXPECT_EQ(rowTexts(bus, 3), QStringList({"", "", ""}));
    EXPECT_EQ(rowTexts(bus, 4), QStringList({"<none>", "<none>", "<none>"}));
    EXPECT_EQ(rowTexts(bus, 5), QStringList({"x", "", "z"}));
    EXPECT_EQ(plugins->rowCount(), 0) << "the other table is untouched";

    // Filling again replaces every row; no entries leave none.
    dialog.setBusAbout({"only@@@one@@@row"});
    ASSERT_EQ(bus->rowCount(), 1);
    EXPECT_EQ(rowTexts(bus, 0), QStringList({"only", "one", "row"}));
    dialog.setPluginsAbout({"p@@@d@@@v"});
    // The row added just before makes the zero below show that an empty list clears the table.
    dialog.setPluginsAbout({});
    EXPECT_EQ(plugins->rowCount(), 0);
    dialog.fillTableWidgets(nullptr, {"a@@@b@@@c"});  // nothing happens
}

TEST(KxAboutDialog, RowHelperAndTexts)
{
    appKxAboutDialog();
    // The helper adds the colon itself, so an empty title still leaves ":" in the first cell.
    EXPECT_EQ(about_add_row("Release", "4.1.1.15"), "<tr><td><i>Release:</i></td><td>4.1.1.15</td></tr>");
    EXPECT_EQ(about_add_row("", ""), "<tr><td><i>:</i></td><td></td></tr>");

    KxAboutDialog dialog;
    // about_add_row() yields a bare row; the caller supplies the table tags around it.
    dialog.setApplicationAbout("<table>" + about_add_row("Core Identifier", "Q") + "</table>");
    dialog.setSessionAbout("<table></table>");
    EXPECT_EQ(dialog.findChild<QLabel*>("application_about")->text(),
              "<table><tr><td><i>Core Identifier:</i></td><td>Q</td></tr></table>");
    EXPECT_EQ(dialog.findChild<QLabel*>("session_about")->text(), "<table></table>");
}

TEST(KxAboutDialog, CloseEndsTheDialogAndItOpensAgainTheSame)
{
    appKxAboutDialog();
    KxAboutDialog dialog;
    dialog.setApplicationAbout("app");
    dialog.setBusAbout({"a@@@b@@@c"});
    auto* close = dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Close);
    ASSERT_NE(close, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool wasVisible = false;
        // Queued before exec() blocks, this runs once the dialog's event loop turns. Visibility is
        // noted before the click, as closing hides the dialog.
        QTimer::singleShot(0, &dialog, [&] {
            wasVisible = dialog.isVisible();
            close->click();
        });
        // A Close that did nothing would leave exec() running: the
        // watchdog ends it and the test fails instead of hanging.
        bool hung = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&] {
            hung = true;
            dialog.reject();
        });
        // Ten seconds. The timer is local to the round, so leaving the loop body destroys it and
        // it cannot fire into the next round.
        watchdog.start(10000);
        dialog.exec();
        EXPECT_FALSE(hung);
        EXPECT_TRUE(wasVisible);
        EXPECT_FALSE(dialog.isVisible());
        // Closing only hides the dialog, so its text and rows are still there for the second
        // round.
        EXPECT_EQ(dialog.findChild<QLabel*>("application_about")->text(), "app");
        EXPECT_EQ(dialog.findChild<QTableWidget*>("bus_table")->rowCount(), 1);
    }
}
