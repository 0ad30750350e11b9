// The window's dialog services (through the dialog seam), the APPDATA
// accessors, the path functions and the form.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>

#include <atomic>
#include <thread>

#include "ScriptedDialogs.h"
#include "TevlinMainWindow.h"
#include "WaitFor.h"
#include "ui_TevlinMainWindow.h"

namespace {

// Qt allows one application object per process and needs it before the first widget is built, so
// each test that builds a window calls this first. The static pointer is set by the lambda on the
// first call; later calls return the same object. It is never deleted and so outlives the tests'
// windows.
QApplication& appTevlinMainWindow()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static and not locals that would end with the first call.
    static int argc = 1;
    static char name[] = "TevlinMainWindow_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        auto* a = new QApplication(argc, argv);
        // The message box titles expected below start with this name: with the caption "Caption"
        // the title is "QuorvelCaption". Changing it here means changing those expectations too.
        QCoreApplication::setApplicationName("Quorvel");
        return a;
    }();
    return *application;
}

using D = QICDMessageBox::Dialog;
using SB = QMessageBox;

}  // namespace

// Asks for one box per row and compares the recorded requests with the rows afterwards, by index.
// The return value is left to the next test.
TEST(TevlinMainWindowBox, IconsAndButtonsByNumber)
{
    appTevlinMainWindow();
    struct Row {
        uint btn;
        uint icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon expectedIcon;
    };
    // The two numbers are checked independently of each other. Button number 6 gives the same set
    // as 2, while 7 gives no button at all; icon numbers 0, 5 and 99 all end as NoIcon.
    const std::vector<Row> rows = {
        {0, 1, SB::Ok, SB::Information},
        {1, 2, SB::Ok | SB::Cancel, SB::Warning},
        {2, 3, SB::Abort | SB::Retry | SB::Ignore, SB::Critical},
        {3, 4, SB::Yes | SB::No | SB::Cancel, SB::Question},
        {4, 0, SB::Yes | SB::No, SB::NoIcon},
        {5, 5, SB::Retry | SB::Cancel, SB::NoIcon},
        {6, 99, SB::Abort | SB::Retry | SB::Ignore, SB::NoIcon},
        {7, 1, SB::NoButton, SB::Information},
    };
    TevlinMainWindow window;
    ScriptedDialogs dialogs;
    for (const Row& row : rows) {
        // One answer is queued for each box about to be asked. Ok is the answer even for rows
        // whose set has no Ok button, as the request is what matters here.
        dialogs.answerButton(SB::Ok);
        window.messageBox("Caption", "Text", row.btn, row.icon);
    }
    const auto asked = dialogs.asked();
    // An ASSERT, because the loop below reads asked[i] for each row and would run past the end if
    // a box had not been recorded.
    ASSERT_EQ(asked.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(asked[i].kind, D::Message);
        EXPECT_EQ(asked[i].buttons, rows[i].buttons);
        EXPECT_EQ(asked[i].icon, rows[i].expectedIcon);
        // The box is asked without a parent, unlike the input, file and folder dialogs, which the
        // slot test expects to have the window as parent.
        EXPECT_EQ(asked[i].parent, nullptr);
        EXPECT_EQ(asked[i].title, "QuorvelCaption");
        EXPECT_EQ(asked[i].text, "Text");
        EXPECT_TRUE(asked[i].flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
        EXPECT_TRUE(asked[i].flags.testFlag(Qt::Dialog));
    }
}

// The codes are written as plain numbers, which are Qt's own values of the standard buttons (No is
// 0x10000, so 65536). A caller that knows only the number depends on them staying the same. The
// button number is 0 throughout, so the result must follow the answer and not the set asked for.
TEST(TevlinMainWindowBox, ReturnCodesAndTitleWithoutCaption)
{
    appTevlinMainWindow();
    const std::vector<std::pair<QMessageBox::StandardButton, int>> codes = {
        {SB::Ok, 1024},      {SB::Yes, 16384},      {SB::No, 65536},        {SB::Abort, 262144},
        {SB::Retry, 524288}, {SB::Ignore, 1048576}, {SB::Cancel, 4194304},
    };
    TevlinMainWindow window;
    ScriptedDialogs dialogs;
    for (const auto& [button, code] : codes) {
        dialogs.answerButton(button);
        EXPECT_EQ(window.messageBox("", "t", 0, 0), code);
    }
    // With an empty caption the title is the application name alone. The first of the seven
    // requests stands for the rest, which pass the same arguments.
    EXPECT_EQ(dialogs.asked().front().title, "Quorvel");
}

// Calls the slots by name from a second thread, as a blocking queued call that returns once the
// window's thread has run the slot. Names, argument types and return types are matched at run
// time, so renaming a slot or changing a parameter type breaks this test and not the build.
TEST(TevlinMainWindowDialogs, SlotsInvokedByNameFromAnotherThreadReturnTheAnswers)
{
    appTevlinMainWindow();
    TevlinMainWindow window;
    ScriptedDialogs dialogs;
    // Answers are handed out in the order queued here, which must match the order of the calls in
    // the thread below: No for the box, then the input, open, save and folder texts, and the
    // cancel for the second input dialog.
    dialogs.answerButton(SB::No);
    dialogs.answerText("typed line");
    dialogs.answerText("/data/in.txt");
    dialogs.answerText("/data/out.txt");
    dialogs.answerText("/data");
    dialogs.answerCancel();  // a cancelled input dialog

    int box = 0;
    // `cancelled` starts with a text so that the empty check below proves a result was written: a
    // call that failed to find its slot would leave "not asked" in place.
    QString input, open, save, dir, cancelled = "not asked";
    std::atomic<bool> done{false};
    std::thread caller([&] {
        // BlockingQueuedConnection posts the call to the window's thread and waits there for the
        // result. Used from the window's own thread it would deadlock, hence the separate caller.
        QMetaObject::invokeMethod(&window, "messageBox", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, box),
                                  Q_ARG(QString, "Ask"), Q_ARG(QString, "Sure?"), Q_ARG(uint, 4u), Q_ARG(uint, 4u));
        QMetaObject::invokeMethod(&window, "inputDialog", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(QString, input), Q_ARG(QString, "Input Box"), Q_ARG(QString, "Prompt"));
        QMetaObject::invokeMethod(&window, "openFileDialog", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(QString, open), Q_ARG(QString, "Open"), Q_ARG(QString, "/data"),
                                  Q_ARG(QString, "Text (*.txt)"));
        QMetaObject::invokeMethod(&window, "saveFileDialog", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(QString, save), Q_ARG(QString, "Save"), Q_ARG(QString, "/out"),
                                  Q_ARG(QString, "Logs (*.log)"));
        QMetaObject::invokeMethod(&window, "dirDialog", Qt::BlockingQueuedConnection, Q_RETURN_ARG(QString, dir),
                                  Q_ARG(QString, "Folder"), Q_ARG(QString, "/start"));
        QMetaObject::invokeMethod(&window, "inputDialog", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(QString, cancelled), Q_ARG(QString, "c"), Q_ARG(QString, "p"));
        done.store(true);
    });
    // The caller's slots run on this thread, so its events must be served while it waits. Joining
    // first would block both threads: this one on the caller, the caller on its first slot.
    const bool finished = waitFor([&] { return done.load(); }, 10000);
    // Joined before the ASSERT, which returns from the test on failure: destroying a std::thread
    // that is still joinable ends the process. The join also makes the plain result variables
    // readable here without a lock.
    caller.join();
    ASSERT_TRUE(finished);

    EXPECT_EQ(box, 65536);
    EXPECT_EQ(input, "typed line");
    EXPECT_EQ(open, "/data/in.txt");
    EXPECT_EQ(save, "/data/out.txt");
    EXPECT_EQ(dir, "/data");
    EXPECT_TRUE(cancelled.isEmpty());

    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 6u);
    struct Expect {
        D::Kind kind;
        QWidget* parent;
        QString title, text, dir, filter;
    };
    // What was asked, in call order, not what was answered: the open dialog's row holds the start
    // folder "/data", while its answer was "/data/in.txt". Fields a kind of dialog does not use
    // are expected to be empty.
    const std::vector<Expect> expected = {
        {D::Message, nullptr, "QuorvelAsk", "Sure?", "", ""},
        {D::Input, &window, "Input Box", "Prompt", "", ""},
        {D::OpenFile, &window, "Open", "", "/data", "Text (*.txt)"},
        {D::SaveFile, &window, "Save", "", "/out", "Logs (*.log)"},
        {D::Folder, &window, "Folder", "", "/start", ""},
        {D::Input, &window, "c", "p", "", ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(asked[i].kind, expected[i].kind);
        EXPECT_EQ(asked[i].parent, expected[i].parent);
        EXPECT_EQ(asked[i].title, expected[i].title);
        EXPECT_EQ(asked[i].text, expected[i].text);
        EXPECT_EQ(asked[i].dir, expected[i].dir);
        EXPECT_EQ(asked[i].filter, expected[i].filter);
    }
    // Button number 4 and icon number 4 came through the queued call as uint values and give Yes
    // and No with the question icon, the same mapping as in the direct calls of the first test.
    EXPECT_EQ(asked[0].icon, SB::Question);
    EXPECT_EQ(asked[0].buttons, SB::Yes | SB::No);
    EXPECT_EQ(asked[1].echo, QLineEdit::Normal);
}

// APPDATA belongs to the whole process, so its old state is put back at the end. The checks
// between are EXPECTs, which do not leave the test early and skip that step.
TEST(TevlinMainWindowPaths, ApplicationData)
{
    const QByteArray saved = qgetenv("APPDATA");
    // Kept beside the value because an empty value alone does not tell a variable set to nothing
    // from one that was not set.
    const bool wasSet = qEnvironmentVariableIsSet("APPDATA");
    qunsetenv("APPDATA");
    EXPECT_TRUE(TevlinMainWindow::getApplicationData().isNull());
    for (const QString& value : {QString("/home/u/sessions"), QString::fromUtf8("/tmp/Grüße dir"), QString("")}) {
        TevlinMainWindow::setApplicationData(value);
        EXPECT_EQ(TevlinMainWindow::getApplicationData(), value);
        // Qt compares a null and an empty string as equal, so the check above would pass for both.
        // This one tells a variable set to "" from one that is unset, which reads as null.
        EXPECT_FALSE(TevlinMainWindow::getApplicationData().isNull());
    }
    if (wasSet)
        qputenv("APPDATA", saved);
    else
        qunsetenv("APPDATA");
}

TEST(TevlinMainWindowPaths, AppendPathAndJoinedParts)
{
    // The result is joined with one slash and then cleaned: "/a//x" with "./b" gives "/a/x/b", and
    // ".." takes a folder away, so "/a/x" with "../b.ini" gives "/a/b.ini". A relative start stays
    // relative, and an empty second part adds no trailing slash.
    const std::vector<std::tuple<QString, QString, QString>> appends = {
        {"/a", "b", "/a/b"},
        {"/a/", "/b", "/a/b"},
        {"/a//x", "./b", "/a/x/b"},
        {"/a/x", "../b.ini", "/a/b.ini"},
        {"rel", "b", "rel/b"},
        {"/a", "", "/a"},
    };
    for (const auto& [a, b, joined] : appends)
        EXPECT_EQ(appendPath(a, b), joined) << a.toStdString() << " + " << b.toStdString();

    // Cleaning comes with joining: a list of one part comes back untouched, double and trailing
    // slashes included, and an empty list gives an empty string.
    const std::vector<std::pair<QStringList, QString>> lists = {
        {{"/appdata", "Org", "x86_64-linux-gnu", "session.ini"}, "/appdata/Org/x86_64-linux-gnu/session.ini"},
        {{"/appdata/", "/Org/", "s.ini"}, "/appdata/Org/s.ini"},
        {{"only//as/is/"}, "only//as/is/"},
        {{}, ""},
    };
    for (const auto& [parts, joined] : lists)
        EXPECT_EQ(setFilePathFromStringList(parts), joined) << parts.join('|').toStdString();
}

TEST(TevlinMainWindowForm, ObjectsTextsShortcutsAndIcons)
{
    appTevlinMainWindow();
    TevlinMainWindow window;
    // Creates the form's objects and fills the pointers of `ui`, so it must come before any of
    // them is read.
    window.ui->setupUi(&window);
    Ui_TevlinMainWindow& ui = *window.ui;

    EXPECT_EQ(window.size(), QSize(771, 403));
    EXPECT_TRUE(window.windowTitle().isEmpty());

    struct ActionRow {
        QAction* action;
        const char* name;
        const char* text;
        const char* shortcut;
        const char* icon;
    };
    // An empty shortcut or icon is itself an expectation: the action must have none.
    const std::vector<ActionRow> actions = {
        {ui.actionExit, "actionExit", "Exit", "Ctrl+Q", "Close"},
        {ui.actionTerminal, "actionTerminal", "Terminal", "Ctrl+T", "Terminal"},
        {ui.actionGui_Mode, "actionGui_Mode", "Gui Mode", "Ctrl+G", "Windows"},
        {ui.actionPython_Mode, "actionPython_Mode", "Python Mode", "Ctrl+P", "Python"},
        {ui.actionLog, "actionLog", "Log", "", "Monitor"},
        {ui.actionFont, "actionFont", "Font", "", ""},
        {ui.actionAbout, "actionAbout", "About", "", ""},
        {ui.actionManual, "actionManual", "Manual", "", "Help"},
        {ui.action, "action", "?", "", ""},
        {ui.actionFind, "actionFind", "Find", "Ctrl+F", ""},
    };
    for (const ActionRow& row : actions) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.action->objectName(), row.name);
        EXPECT_EQ(row.action->text(), row.text);
        EXPECT_EQ(row.action->shortcut().toString(), row.shortcut);
        if (*row.icon) {
            // Icons cannot be compared directly, so both are drawn at the same size and compared
            // as images. The expected one must not be null, or two missing images would count as
            // equal.
            const QImage expected = QIcon(QString(":/icons/") + row.icon).pixmap(24).toImage();
            EXPECT_FALSE(expected.isNull());
            EXPECT_EQ(row.action->icon().pixmap(24).toImage(), expected);
        } else {
            EXPECT_TRUE(row.action->icon().isNull());
        }
    }
    EXPECT_TRUE(ui.actionLog->isCheckable());
    EXPECT_EQ(ui.actionLog->toolTip(), "Enable Log");
    EXPECT_EQ(ui.actionFont->toolTip(), "set Application Font");

    // Menus in menu-bar order, with their contents ("-" a separator, ">" a sub-menu).
    auto contents = [](QMenu* menu) {
        // Separators are tested first, then sub-menus, so each entry gives one mark; the File menu
        // becomes "-,actionExit".
        QStringList items;
        for (QAction* a : menu->actions())
            items << (a->isSeparator() ? "-" : a->menu() ? ">" + a->menu()->objectName() : a->objectName());
        return items.join(',');
    };
    // The last two menus are those listed with ">" under Edit; they are not on the menu bar, whose
    // own order is checked further down.
    const std::vector<std::tuple<QMenu*, const char*, const char*, const char*>> menus = {
        {ui.menuFile, "menuFile", "&File", "-,actionExit"},
        {ui.menuEdit, "menuEdit", "&Edit", ">menuPython,actionFont,>menuInterface,-,actionFind"},
        {ui.menuView, "menuView", "&View", "actionGui_Mode,actionPython_Mode"},
        {ui.menuPlugins, "menuPlugins", "&Plugins", ""},
        {ui.menuTools, "menuTools", "&Tools", ""},
        {ui.menuHelp, "menuHelp", "&Help", "actionManual,-,actionAbout,-"},
        {ui.menuPython, "menuPython", "Python", "actionTerminal"},
        {ui.menuInterface, "menuInterface", "Interface", "-"},
    };
    for (const auto& [menu, name, title, items] : menus) {
        SCOPED_TRACE(name);
        EXPECT_EQ(menu->objectName(), name);
        EXPECT_EQ(menu->title(), title);
        EXPECT_EQ(contents(menu), items);
    }
    QStringList bar;
    for (QAction* a : ui.menuBar->actions()) bar << a->menu()->objectName();
    EXPECT_EQ(bar.join(','), "menuFile,menuEdit,menuView,menuPlugins,menuTools,menuHelp");
    EXPECT_TRUE(ui.menuHelp->toolTipsVisible());

    QStringList tools;
    for (QAction* a : ui.mainToolBar->actions()) tools << (a->isSeparator() ? "-" : a->objectName());
    EXPECT_EQ(tools.join(','), "actionTerminal,-");
    EXPECT_EQ(ui.mainToolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(window.toolBarArea(ui.mainToolBar), Qt::TopToolBarArea);

    // These two actions exist in the form but must be on no menu and no tool bar. Other kinds of
    // widget may hold them, as the cast gives null for those.
    for (QAction* loose : {ui.actionLog, ui.action}) {
        for (QWidget* w : loose->associatedWidgets())
            EXPECT_FALSE(qobject_cast<QMenu*>(w) || qobject_cast<QToolBar*>(w)) << loose->objectName().toStdString();
    }
}

TEST(TevlinMainWindowForm, InitialViewsAndEveryImage)
{
    appTevlinMainWindow();
    TevlinMainWindow window;
    window.ui->setupUi(&window);
    Ui_TevlinMainWindow& ui = *window.ui;
    EXPECT_EQ(ui.stackedWidget->currentIndex(), 0);
    EXPECT_EQ(ui.stackedWidget->currentWidget(), ui.uiPage);
    // An ASSERT, as widget(0) below is null when there is no page and would then be dereferenced.
    ASSERT_EQ(ui.icd_toolBox->count(), 1);
    EXPECT_EQ(ui.icd_toolBox->tabText(0), "EMPTY");
    EXPECT_EQ(ui.icd_toolBox->widget(0)->objectName(), "icd_tabWidgetPage1");
    EXPECT_FALSE(ui.icd_toolBox->tabIcon(0).isNull());
    EXPECT_TRUE(ui.icd_toolBox->documentMode());
    EXPECT_TRUE(ui.icd_toolBox->isMovable());
    EXPECT_FALSE(ui.icd_toolBox->tabsClosable());
    // A tab widget reports -1 when it has no current page, so the Python tabs start out empty.
    EXPECT_EQ(ui.pyTabWidget->currentIndex(), -1);
    EXPECT_TRUE(ui.pyTabWidget->tabsClosable());
    EXPECT_FALSE(ui.pyTabWidget->documentMode());
    EXPECT_EQ(ui.stackedWidget->widget(1), ui.pyPage);

    // Goes beyond the images the form's actions use. QImage is null when a resource is absent or
    // cannot be decoded, so either failure is reported with the image's name.
    const QStringList icons = {"Close", "Terminal", "Windows", "Python", "Monitor", "Help", "Interface",
                               "Script", "Cut", "Up", "Down", "Floppy", "Copy", "Run", "Clear",
                               "StopProcess", "Play", "Stop", "Settings", "Apply", "Undo", "Refresh",
                               "Save", "Folder", "InjectError", "LedOff", "LedGreen", "LedGreenOff",
                               "LedRed", "LedRedBright", "LedYellow"};
    for (const QString& name : icons)
        EXPECT_FALSE(QImage(":/icons/" + name).isNull()) << name.toStdString();
    EXPECT_FALSE(QImage(":/backgrounds/splash").isNull());
}
