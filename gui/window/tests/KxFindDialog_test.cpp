// The Find dialog: label collection, the three search options and bringing
// a found label into view through nested tab and stack pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

#include "KxFindDialog.h"

namespace {

// Creates the application on the first call and returns the same object afterwards. Each test
// calls it before making a widget, because constructing a QWidget without a QApplication aborts
// the program.
QApplication& appKxFindDialog()
{
    static int argc = 1;
    static char name[] = "KxFindDialog_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Puts a label into the parent's layout and gives the parent a vertical one on first use. Qt's
// parent-child ownership deletes both with the parent. The search results below come in the order
// in which the labels were added.
QLabel* addLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    if (parent->layout() == nullptr)
        new QVBoxLayout(parent);
    parent->layout()->addWidget(label);
    return label;
}

// The dialog's own "Find" label lies below the root as well (the dialog is
// the root's child), so it is collected and searched like the others.
struct Finder {
    // The root owns the dialog, which is why there is no destructor here. Labels are collected
    // during this construction, so a test has to add the ones it wants found before it makes a
    // Finder.
    explicit Finder(QWidget* root) : dialog(new KxFindDialog(root))
    {
        text = dialog->findChild<QLineEdit*>("lineEdit_find");
        re = dialog->findChild<QCheckBox*>("checkBox_re");
        ww = dialog->findChild<QCheckBox*>("checkBox_ww");
        cs = dialog->findChild<QCheckBox*>("checkBox_cs");
        results = dialog->findChild<QListWidget*>("listWidget_results");
    }
    // Runs a search the way a user would and returns the texts listed. All four inputs are set on
    // each call, so nothing carries over from the search before.
    QStringList find(const QString& wanted, bool useRe, bool whole, bool caseSensitive)
    {
        text->setText(wanted);
        re->setChecked(useRe);
        ww->setChecked(whole);
        cs->setChecked(caseSensitive);
        // Apply is the default button: the search runs through it.
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Apply)->click();
        QStringList found;
        for (int i = 0; i < results->count(); ++i)
            found << results->item(i)->text();
        return found;
    }
    KxFindDialog* dialog;
    QLineEdit* text;
    QCheckBox *re, *ww, *cs;
    QListWidget* results;
};

}  // namespace

TEST(KxFindDialog, FormAndLabelCount)
{
    appKxFindDialog();
    QWidget root;
    addLabel(&root, "one");
    auto* inner = new QWidget(&root);
    // Nesting this widget makes the count cover labels deeper than the root's direct children.
    root.layout()->addWidget(inner);
    addLabel(inner, "two");
    // The count is printed by the constructor, so capturing has to start before the dialog is
    // made.
    testing::internal::CaptureStdout();
    // Declared after the root, the dialog is destroyed first and detaches itself; the root then
    // does not try to delete an object on the stack.
    KxFindDialog dialog(&root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Labels count 3\n");  // one, two and the dialog's "Find"
    EXPECT_EQ(dialog.windowTitle(), "Find Element");
    EXPECT_EQ(dialog.size(), QSize(400, 288));
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Apply | QDialogButtonBox::Close);
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Apply)->isDefault());
    EXPECT_EQ(dialog.findChild<QCheckBox*>("checkBox_re")->text(), "Use regular expressions");
    EXPECT_EQ(dialog.findChild<QCheckBox*>("checkBox_ww")->text(), "Whole words only");
    EXPECT_EQ(dialog.findChild<QCheckBox*>("checkBox_cs")->text(), "Case sensitive");
}

TEST(KxFindDialog, OptionsTable)
{
    appKxFindDialog();
    QWidget root;
    // "Speed" and "speed" differ by case alone, "Speed limit" contains the word without being
    // equal to it, and the parentheses of "f(x)" have a meaning of their own in a regular
    // expression.
    for (const char* text : {"Speed", "Speed limit", "", "speed", "f(x)", "Altitude"})
        addLabel(&root, text);
    Finder finder(&root);

    struct Row {
        const char* text;
        bool re, ww, cs;
        QStringList expected;
    };
    // The order is that of collection: the root's own labels, then the dialog's, which joined the
    // root last.
    const QStringList everything = {"Speed", "Speed limit", "", "speed", "f(x)", "Altitude", "Find"};
    // Whole words compares the complete label text: "speed" leaves out "Speed limit", and an empty
    // text finds just the empty label. With a regular expression that option has no effect, so
    // "Spe.d" still finds "Speed limit" and anchors are needed for a full match.
    const std::vector<Row> rows = {
        {"", false, false, false, everything},
        {"", true, false, false, everything},
        {"", false, true, false, {""}},
        {"", false, true, true, {""}},
        {"speed", false, true, false, {"Speed", "speed"}},
        {"speed", false, true, true, {"speed"}},
        {"Speed", false, true, false, {"Speed", "speed"}},
        {"SPEED", false, false, false, {"Speed", "Speed limit", "speed"}},
        {"Speed", false, false, true, {"Speed", "Speed limit"}},
        {"f(x)", false, false, false, {"f(x)"}},
        {"Spe.d", true, true, false, {"Speed", "Speed limit", "speed"}},  // whole words ignored
        {"^spe.d$", true, false, false, {"Speed", "speed"}},
        {"^spe.d$", true, false, true, {"speed"}},
        {"f(x", true, false, false, {}},  // invalid expression
        {"nothing", false, false, false, {}},
    };
    // One dialog serves all rows, so each row also shows that the previous results are gone. The
    // unbalanced "f(x" follows a row with one hit and must leave the list empty.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + (row.re ? " re" : "") + (row.ww ? " ww" : "") + (row.cs ? " cs" : ""));
        // Apply prints the searched text once; capturing anew for each row checks the output of
        // that single search.
        testing::internal::CaptureStdout();
        const QStringList found = finder.find(row.text, row.re, row.ww, row.cs);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(row.text) + "\n");
        EXPECT_EQ(found, row.expected);
    }
}

TEST(KxFindDialog, LabelsMadeLaterAreNotSearchedAndGoneOnesAreSkipped)
{
    appKxFindDialog();
    QWidget root;
    QLabel* gone = addLabel(&root, "Pressure A");
    addLabel(&root, "Pressure B");
    Finder finder(&root);
    EXPECT_EQ(finder.find("Pressure", false, false, false), QStringList({"Pressure A", "Pressure B"}));
    // The item is fetched before its label is deleted. It stays in the list, because no new search
    // has run in between.
    QListWidgetItem* stale = finder.results->item(0);
    delete gone;
    finder.dialog->ondoubleclicked(stale);  // its label is gone: nothing happens
    addLabel(&root, "Pressure C");
    // "Pressure A" was deleted and "Pressure C" came after the collection, so one of the three
    // remains.
    EXPECT_EQ(finder.find("Pressure", false, false, false), QStringList({"Pressure B"}));
}

// The root is a tab widget (as the window's interface pages); the label
// sits in a stack page inside a nested tab of its second page.
TEST(KxFindDialog, DoubleClickMakesEveryPageOnTheWayCurrent)
{
    appKxFindDialog();
    QTabWidget root;
    auto* first = new QWidget;
    addLabel(first, "Alpha");
    root.addTab(first, "first");
    auto* second = new QWidget;
    root.addTab(second, "second");
    auto* nested = new QTabWidget(second);
    new QVBoxLayout(second);
    second->layout()->addWidget(nested);
    auto* pageA = new QWidget;
    addLabel(pageA, "Beta");
    nested->addTab(pageA, "A");
    auto* pageB = new QWidget;
    nested->addTab(pageB, "B");
    auto* stack = new QStackedWidget(pageB);
    new QVBoxLayout(pageB);
    pageB->layout()->addWidget(stack);
    auto* s0 = new QWidget;
    addLabel(s0, "Gamma 0");
    stack->addWidget(s0);
    auto* s1 = new QWidget;
    stack->addWidget(s1);
    // A plain widget between the label and the stack page: the way up from the label passes
    // parents that are not pages themselves.
    auto* frame = new QWidget(s1);
    // This call also gives s1 its layout, which the next line uses; without it s1->layout() would
    // be null.
    addLabel(s1, "filler");
    s1->layout()->addWidget(frame);
    QLabel* target = addLabel(frame, "Gamma");
    // All three containers start on their first page, so the indexes checked at the end can only
    // come from the double click.
    ASSERT_EQ(root.currentIndex(), 0);
    ASSERT_EQ(nested->currentIndex(), 0);
    ASSERT_EQ(stack->currentIndex(), 0);

    Finder finder(&root);
    // Whole words keeps "Gamma 0" out, which leaves the wanted label as item 0.
    ASSERT_EQ(finder.find("gamma", false, true, false), QStringList({"Gamma"}));
    finder.dialog->ondoubleclicked(finder.results->item(0));

    EXPECT_EQ(stack->currentWidget(), s1);
    EXPECT_EQ(nested->currentWidget(), pageB);
    EXPECT_EQ(nested->currentIndex(), 1);
    // The root's tab follows its shown page: tab bar and page agree.
    EXPECT_EQ(root.currentWidget(), second);
    EXPECT_EQ(root.currentIndex(), 1);
    EXPECT_EQ(root.tabBar()->currentIndex(), 1);
    // QTabWidget keeps its pages in an internal QStackedWidget. Looking at direct children alone
    // keeps the stack nested further down out of the search.
    auto* rootStack = root.findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(rootStack, nullptr);
    EXPECT_EQ(rootStack->currentWidget(), second);
    // Each widget on the way took the focus in turn: the last one below the
    // root keeps it.
    EXPECT_EQ(root.focusWidget(), rootStack);
    EXPECT_NE(target->window(), nullptr);
}
