// The main window's GUI run inside this process, on a session of two
// interfaces over the dummy driver whose descriptions share the handler's
// name and differ only in their driver files: session errors, the Help
// menu, geometry and font, the interface pages and their editor entries,
// the Python view, About, and closing.

#include <gtest/gtest.h>

#include "GenericBusObject.h"
#include "GenericInterfaceItem.h"
#include "KxAboutDialog.h"
#include "KxFindDialog.h"
#include "KxHelpWindow.h"
#include "QPyConsole.h"
#include "QPyConsoleThread.h"
#include "QPyScriptFrame.h"
#include "QtTestText.h"
#include "QuorvelRun.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "TevlinInterfaceManager.h"
#include "TevlinMainWindow.h"
#include "WaitFor.h"
#include "ui_TevlinMainWindow.h"

#include <QApplication>
#include <QStateMachine>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QActionGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QToolButton>

#include <atomic>
#include <cstdio>
#include <memory>


namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "TevlinMainWindowGui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        auto* a = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName("Morvath");
        QCoreApplication::setApplicationName("KRX-7146/05");
        QCoreApplication::setApplicationVersion("4.1.1.15");
        return a;
    }();
    return *application;
}

void writeFile(const std::string& path, const std::string& text)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// One description of the handler "Bench"; the driver replays `input` and
// writes what it sends to `output`.
std::string description(const std::string& input, const std::string& output)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<drevik name=\"Bench\" version=\"1.0\">\n"
           "  <lowlevel><config input=\"./" + input + "\" output=\"./" + output + "\"/></lowlevel>\n"
           "  <hilevel>\n"
           "    <message name=\"Command\" id=\"1\" width=\"16\" iotype=\"tx\">\n"
           "      <field name=\"setpoint\" type=\"ushort\" offset=\"0\" width=\"16\" unit=\"rpm\"/>\n"
           "    </message>\n"
           "    <message name=\"Status\" id=\"2\" width=\"8\">\n"
           "      <field name=\"level\" type=\"uint\" offset=\"0\" width=\"8\" unit=\"%\"/>\n"
           "    </message>\n"
           "  </hilevel>\n"
           "</drevik>\n";
}

// A session over the dummy driver; `extra` keys go in as they are.
class GuiRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        writeFile(tmp.file("a.xml"), description("a.txt", "a.bin"));
        writeFile(tmp.file("b.xml"), description("b.txt", "b.bin"));
        writeFile(tmp.file("a.txt"), "0 2 2A\n");
        writeFile(tmp.file("b.txt"), "0 2 07\n");
        keys = {{"Globals/InterfaceSize", "2"},
                {"Globals/LegacyName", "Two benches"},
                {"Globals/LegacyVersion", "2.5"},
                {"Interface_0/ConfigFile", "./a.xml"},
                {"Interface_0/BusDriver", binDir() + "/libPennark.so"},
                {"Interface_0/UiFile", "./a.ui"},
                {"Interface_1/ConfigFile", "./b.xml"},
                {"Interface_1/BusDriver", binDir() + "/libPennark.so"},
                {"Interface_1/UiFile", "./b.ui"}};
        TevlinMainWindow::setDetachedStarter([this](const QString& program, const QStringList& arguments) {
            started << (QStringList{program} + arguments);
            return true;
        });
        TevlinMainWindow::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }

    TevlinMainWindow* build()
    {
        const QString ini = writeSession(QString::fromStdString(tmp.file("bench.ini")), keys);
        window = new TevlinMainWindow(QFileInfo(ini), nullptr);
        return window;
    }

    QString base() const { return QString::fromStdString(tmp.path()); }

    TempFolder tmp;
    std::map<QString, QString> keys;
    ScriptedDialogs dialogs;
    QList<QStringList> started;
    QList<QUrl> opened;
    TevlinMainWindow* window = nullptr;  // lives until the process ends, as in the program
};

QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}

}  // namespace

TEST_F(GuiRun, SessionErrorsShowOnlyTheBoxAndReturnTheCount)
{
    keys["Interface_1/ConfigFile"] = "./missing.xml";
    build();
    ASSERT_EQ(window->getErrorCount(), 1);
    EXPECT_EQ(window->runAsGui(), 1);
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, QICDMessageBox::Dialog::Message);
    EXPECT_EQ(asked[0].parent, window);
    EXPECT_EQ(asked[0].title, "KRX-7146/05 Error");
    EXPECT_EQ(asked[0].text, window->getErrorText());
    EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
    EXPECT_EQ(asked[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(asked[0].defaultButton, QMessageBox::NoButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->ui->icd_toolBox->count(), 0);
    EXPECT_EQ(window->ui->pyTabWidget->count(), 0);
    EXPECT_EQ(window->findChild<KxAboutDialog*>(), nullptr);
}

TEST_F(GuiRun, PagesMenusAndDefaults)
{
    build();
    ASSERT_EQ(window->getErrorCount(), 0) << window->getErrorText().toStdString();
    ASSERT_EQ(window->runAsGui(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dialogs.asked().empty());

    // Help menu without compiled help files; the manual is the one the
    // build puts beside the program.
    const QString help = QCoreApplication::applicationDirPath() + "/help";
    EXPECT_EQ(window->getHelpFolder(), help);
    EXPECT_EQ(menuTexts(window->ui->menuHelp), QStringList({"Manual", "Format Reference", "-", "-", "About", "-"}));
    EXPECT_EQ(window->ui->actionManual->property("LINK").toString(), help + "/refman.html");
    EXPECT_EQ(window->ui->actionManual->toolTip(), "Open " + help + "/refman.html");
    testing::internal::CaptureStdout();
    window->ui->actionManual->trigger();
    // The drivers' threads may print meanwhile.
    EXPECT_TRUE(inOrder(testing::internal::GetCapturedStdout(), {(help + "/refman.html\n").toStdString()}));
    EXPECT_TRUE(dialogs.asked().empty());
    // Shown in the program's own help window: no desktop browser needed.
    EXPECT_TRUE(opened.isEmpty());
    auto* helpWindow = window->findChild<KxHelpWindow*>();
    ASSERT_TRUE(helpWindow);
    EXPECT_TRUE(helpWindow->isVisible());
    EXPECT_EQ(helpWindow->browser()->source(), QUrl::fromLocalFile(help + "/refman.html"));
    // The format reference has an entry of its own, in the same window.
    QAction* reference = window->ui->menuHelp->actions().value(1);
    EXPECT_EQ(reference->property("LINK").toString(), help + "/description-format.html");
    EXPECT_EQ(reference->toolTip(), "Open " + help + "/description-format.html");
    reference->trigger();
    EXPECT_EQ(window->findChildren<KxHelpWindow*>().size(), 1);
    EXPECT_EQ(helpWindow->browser()->source(), QUrl::fromLocalFile(help + "/description-format.html"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(dialogs.asked().empty());
    // It is the README, and leads to the other pages of the help folder (the
    // description format reference).
    QFile readme(SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString heading = QString::fromUtf8(readme.readLine()).trimmed();
    ASSERT_TRUE(heading.startsWith("# ")) << heading.toStdString();
    QFile manual(help + "/refman.html");
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(manual.readAll());
    EXPECT_TRUE(page.contains("<title>" + heading.mid(2).toHtmlEscaped() + "</title>"));
    EXPECT_TRUE(page.contains(QRegularExpression("<h1[^>]*>(<[^>]*>)*" +
                                                 QRegularExpression::escape(heading.mid(2).toHtmlEscaped()))));
    for (const QString& other : QDir(help).entryList({"*.html"}, QDir::Files))
        if (other != "refman.html")
            EXPECT_TRUE(page.contains("href=\"" + other + "\"")) << other.toStdString();

    // Geometry and font defaults.
    EXPECT_EQ(window->geometry(), QRect(50, 50, 1024, 870));
    EXPECT_FALSE(window->statusBar()->isVisible());

    // Two pages and two editor entries of the same title, each its own form.
    QTabWidget* pages = window->ui->icd_toolBox;
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "Bench");
    EXPECT_EQ(pages->tabText(1), "Bench");
    EXPECT_EQ(window->getInterfaceTable().value(0)->panel, pages->widget(0));
    EXPECT_EQ(window->getInterfaceTable().value(1)->panel, pages->widget(1));
    EXPECT_TRUE(QFileInfo::exists(base() + "/a.ui"));
    EXPECT_TRUE(QFileInfo::exists(base() + "/b.ui"));
    const QList<QAction*> entries = window->ui->menuInterface->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0]->isSeparator());
    EXPECT_EQ(entries[1]->text(), "Bench");
    EXPECT_EQ(entries[2]->text(), "Bench");
    entries[2]->trigger();
    entries[1]->trigger();
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(started[0], QStringList({TevlinMainWindow::formEditorProgram(), base() + "/b.ui"}));
    EXPECT_EQ(started[1], QStringList({TevlinMainWindow::formEditorProgram(), base() + "/a.ui"}));

    // Interface view: only the current page is live; none in the Python view.
    EXPECT_EQ(window->ui->stackedWidget->currentIndex(), 0);
    EXPECT_FALSE(window->ui->mainToolBar->isVisible());
    EXPECT_FALSE(window->ui->menuPython->isEnabled());
    // The first page added became current and alone enabled; a page added
    // later keeps its state until the current page changes.
    EXPECT_TRUE(pages->widget(0)->isEnabled());
    pages->setCurrentIndex(1);
    EXPECT_FALSE(pages->widget(0)->isEnabled());
    EXPECT_TRUE(pages->widget(1)->isEnabled());
    window->ui->actionPython_Mode->trigger();
    EXPECT_EQ(window->ui->stackedWidget->currentIndex(), 1);
    EXPECT_TRUE(window->ui->mainToolBar->isVisible());
    EXPECT_TRUE(window->ui->menuPython->isEnabled());
    EXPECT_FALSE(pages->widget(0)->isEnabled());
    EXPECT_FALSE(pages->widget(1)->isEnabled());
    window->ui->actionGui_Mode->trigger();
    EXPECT_EQ(window->ui->stackedWidget->currentIndex(), 0);
    EXPECT_FALSE(pages->widget(0)->isEnabled());
    EXPECT_TRUE(pages->widget(1)->isEnabled());

    EXPECT_TRUE(window->getStyleSheetFile().isEmpty());
}

TEST_F(GuiRun, StoredGeometryFontAndStyleSheet)
{
    QFont stored("DejaVu Sans", 17);
    {
        QSettings settings(QString::fromStdString(tmp.file("bench.ini")), QSettings::IniFormat);
        settings.setValue("Globals/Geometry", QRect(70, 80, 1500, 1000));
        settings.setValue("Globals/Font", stored);
        settings.setValue("Globals/StyleSheet", "./look.qss");
        settings.setValue("Interface_1/HideControlWidget", true);
    }
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    EXPECT_EQ(window->geometry(), QRect(70, 80, 1500, 1000));
    EXPECT_EQ(QApplication::font().pointSize(), 17);
    EXPECT_EQ(window->getStyleSheetFile(), base() + "/look.qss");
}

// Records whether the application's style sheet held `rule` when the
// watched widget was first shown.
class StyleAtShow : public QObject {
public:
    explicit StyleAtShow(QString rule) : _rule(std::move(rule)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !shown) {
            shown = true;
            styled = qApp->styleSheet().contains(_rule);
        }
        return false;
    }
    bool shown = false;
    bool styled = false;

private:
    QString _rule;
};

// The session's style sheet is in place when the window shows: Qt styles
// its widgets before anything is on screen, instead of styling every widget
// of every page again while the window is shown and cannot answer. The
// sheet's folder is current from then on.
TEST_F(GuiRun, TheStyleSheetIsInPlaceWhenTheWindowShows)
{
    const QString rule = "QLabel { color: rgb(1, 2, 3); }";
    writeFile(tmp.file("look.qss"), rule.toStdString() + "\n");
    {
        QSettings settings(QString::fromStdString(tmp.file("bench.ini")), QSettings::IniFormat);
        settings.setValue("Globals/StyleSheet", "./look.qss");
    }
    build();
    const QString before = QDir::currentPath();
    StyleAtShow watch(rule);
    window->installEventFilter(&watch);
    testing::internal::CaptureStdout();
    const int result = window->runAsGui();
    const std::string out = testing::internal::GetCapturedStdout();
    const QString current = QDir::currentPath();
    QDir::setCurrent(before);
    window->removeEventFilter(&watch);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(watch.shown);
    EXPECT_TRUE(watch.styled);
    EXPECT_EQ(current, QDir(base()).canonicalPath());
    EXPECT_NE(out.find("Loading style sheet " + (base() + "/look.qss").toStdString()), std::string::npos);
    qApp->setStyleSheet(QString());
}

// Counts the requests to polish a widget that reach any object.
class PolishRequests : public QObject {
public:
    PolishRequests() { qApp->installEventFilter(this); }
    ~PolishRequests() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::PolishRequest ? 1 : 0;
        return false;
    }
    int count = 0;
};

// The requests to polish the widgets of the pages, one posted as each was
// made, are taken before the window shows: the window's first turns on
// screen are left to what the user does.
TEST_F(GuiRun, ThePagesAskToBePolishedNoMoreOnceTheWindowShows)
{
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    ASSERT_TRUE(window->isVisible());
    PolishRequests requests;
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count, 0);
}

TEST_F(GuiRun, AboutTexts)
{
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    auto* about = window->findChild<KxAboutDialog*>();
    ASSERT_NE(about, nullptr);
    // The title names the program file, here the test program.
    EXPECT_EQ(about->windowTitle(), "About Shell_tests");
    const QString application = about->findChild<QLabel*>("application_about")->text();
    EXPECT_TRUE(application.startsWith("<table><tr><td><i>Core Identifier:</i></td><td>KRX-7146/05</td></tr>"
                                       "<tr><td><i>Company:</i></td><td>Morvath</td></tr>"
                                       "<tr><td><i>Release:</i></td><td>4.1.1.15</td></tr>"
                                       "<tr><td><i>Url:</i></td><td>"))
        << application.toStdString();
    for (const char* row : {"<tr><td><i>Revision:</i></td><td>", "<tr><td><i>Date:</i></td><td>"})
        EXPECT_TRUE(application.contains(row)) << row;
    EXPECT_TRUE(application.endsWith("</td></tr></table>"));
    EXPECT_FALSE(application.contains("$")) << "keywords are cut";
    EXPECT_EQ(about->findChild<QLabel*>("session_about")->text(),
              "<table><tr><td><i>Session Name:</i></td><td>bench</td></tr>"
              "<tr><td><i>Legacy Identifier:</i></td><td>Two benches</td></tr>"
              "<tr><td><i>Legacy Version:</i></td><td>2.5</td></tr></table>");
    auto* bus = about->findChild<QTableWidget*>("bus_table");
    ASSERT_EQ(bus->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(bus->item(row, 0)->text(), "libPennark.so");
        EXPECT_FALSE(bus->item(row, 1)->text().isEmpty());
        EXPECT_EQ(bus->item(row, 2)->text(),
                  QString::fromStdString(window->getInterfaceTable().value(row)->item->bus->getVersion()));
    }
    // One row per plug-in the session loaded (the program folder's tool
    // plug-ins among them).
    EXPECT_EQ(about->findChild<QTableWidget*>("plugin_table")->rowCount(), window->getPluginHandlers().size());

    // Help > About opens it; Close ends it, and it opens again the same.
    for (int round = 0; round < 2; ++round) {
        QTimer::singleShot(0, about, [about] {
            about->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        });
        window->ui->actionAbout->trigger();
        EXPECT_FALSE(about->isVisible());
        EXPECT_EQ(bus->rowCount(), 2);
    }
}

TEST_F(GuiRun, PythonView)
{
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    QTabWidget* tabs = window->ui->pyTabWidget;
    ASSERT_EQ(tabs->count(), 2);
    auto* scripts = qobject_cast<QPyScriptFrame*>(tabs->widget(0));
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(tabs->tabText(0), "Python Script #0");
    EXPECT_EQ(tabs->currentIndex(), 0);
    auto* terminal = qobject_cast<QPyConsole*>(tabs->widget(1));
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(tabs->tabText(1), QString("Terminal #%1").arg(terminal->getChannel()));
    EXPECT_EQ(terminal->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(terminal->palette().color(QPalette::Inactive, QPalette::Text), QColor(Qt::white));

    // The script tab's actions: in the tool bar before Terminal and in the
    // Python menu; enabled only while the script tab is current.
    const QList<QAction*> own = scripts->getActionGroup()->actions();
    ASSERT_EQ(own.size(), 7);
    const QList<QAction*> bar = window->ui->mainToolBar->actions();
    const int terminalAt = bar.indexOf(window->ui->actionTerminal);
    ASSERT_GE(terminalAt, 7);
    EXPECT_EQ(bar.mid(terminalAt - 7, 7), own);
    EXPECT_EQ(window->ui->menuPython->actions().mid(window->ui->menuPython->actions().size() - 7), own);
    EXPECT_TRUE(scripts->getActionGroup()->isEnabled());
    tabs->setCurrentIndex(1);
    EXPECT_FALSE(scripts->getActionGroup()->isEnabled());
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(scripts->getActionGroup()->isEnabled());

    // Terminal is disabled exactly while the list runs.
    for (int state : {2, 1, 2, 0}) {
        scripts->setState(state);
        EXPECT_EQ(window->ui->actionTerminal->isEnabled(), state != 2) << state;
    }

    // A second terminal by the Terminal action becomes current.
    const int before = tabs->count();
    window->ui->actionTerminal->trigger();
    ASSERT_EQ(tabs->count(), before + 1);
    EXPECT_EQ(tabs->currentIndex(), before);
    EXPECT_NE(tabs->tabText(before), tabs->tabText(before - 1));

    // Tab 0 stays, by its close button or by a closed signal.
    QWidget* first = tabs->widget(0);
    emit tabs->tabCloseRequested(0);
    window->removeTabByObj(first);
    EXPECT_EQ(tabs->widget(0), first);
    EXPECT_EQ(tabs->count(), before + 1);

    // "quit()" in a terminal removes its tab; the console goes afterwards.
    QPointer<QWidget> console = tabs->widget(before);
    ASSERT_TRUE(waitFor([&] { return static_cast<QPlainTextEdit*>(console.data())->toPlainText().endsWith(">>>"); }));
    console->setFocus();
    QTest::keyClicks(console, "quit()");
    QTest::keyClick(console, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return console.isNull(); }));
    EXPECT_EQ(tabs->count(), before);

    // Closing a terminal by its close button deletes it too.
    QPointer<QWidget> other = tabs->widget(before - 1);
    emit tabs->tabCloseRequested(before - 1);
    EXPECT_EQ(tabs->count(), before - 1);
    EXPECT_TRUE(waitFor([&] { return other.isNull(); }));
}

// A terminal opened from the Python view takes the keyboard focus: typing
// goes straight into it.
TEST_F(GuiRun, ANewTerminalTakesTheKeyboardFocus)
{
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    window->ui->actionPython_Mode->trigger();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->ui->actionTerminal->trigger();
    QTabWidget* tabs = window->ui->pyTabWidget;
    auto* terminal = qobject_cast<QPyConsole*>(tabs->currentWidget());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(tabs->currentIndex(), tabs->count() - 1);
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == terminal; }));
}

// A terminal's script connects a button's clicked(bool) to a function: the
// terminal's thread runs no event loop, and the function is called all the
// same, on the GUI thread where the click happens, in the terminal's session.
TEST_F(GuiRun, ATerminalsFunctionIsCalledWhenItsButtonIsClicked)
{
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    QPushButton button("Press");
    button.setObjectName("terminalButton");
    button.show();
    window->ui->actionPython_Mode->trigger();
    window->ui->actionTerminal->trigger();
    auto* terminal = qobject_cast<QPyConsole*>(window->ui->pyTabWidget->currentWidget());
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(waitFor([&] { return terminal->toPlainText().endsWith(">>>"); }, 20000));
    int evaluations = 0;
    QObject::connect(terminal->getConsoleThread(), &QPyConsoleThread::evaluated, terminal,
                     [&] { ++evaluations; });
    const QString commands[] = {
        QString("import sys; sys.path.insert(0, r'%1'); import _brellis as b").arg(binDir()),
        "button = b.findChildren(None, '^terminalButton$')[0]",
        "b.connect(button, 'clicked(bool)', lambda c: print('CLICKED', c))",
    };
    for (const QString& command : commands) {
        const int before = evaluations;
        QTest::keyClicks(terminal, command);
        QTest::keyClick(terminal, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return evaluations > before; }, 20000)) << command.toStdString();
    }
    ASSERT_TRUE(terminal->toPlainText().endsWith("True\n>>>")) << terminal->toPlainText().toStdString();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return terminal->toPlainText().contains("CLICKED False\n"); }))
        << terminal->toPlainText().toStdString();
    button.setCheckable(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return terminal->toPlainText().contains("CLICKED True\n"); }))
        << terminal->toPlainText().toStdString();
}

// Find on two interfaces: a label found on the second interface's page
// selects that interface's tab, so the tab bar, the shown page and the live
// panel agree, and Start on the shown page starts that interface.
TEST_F(GuiRun, FindJumpSelectsTheFoundInterfacesTab)
{
    // The second interface's status field is named "depth": a label of its
    // page alone.
    std::string second_description = description("b.txt", "b.bin");
    second_description.replace(second_description.find("\"level\""), 7, "\"depth\"");
    writeFile(tmp.file("b.xml"), second_description);
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    QTabWidget* pages = window->ui->icd_toolBox;
    ASSERT_EQ(pages->count(), 2);
    ASSERT_EQ(pages->currentIndex(), 0);
    QWidget* second = pages->widget(1);

    int found = -1;
    QTimer::singleShot(0, window, [&] {
        auto* find = window->findChild<KxFindDialog*>();
        if (find == nullptr)
            return;
        find->findChild<QLineEdit*>("lineEdit_find")->setText("depth");
        find->findChild<QCheckBox*>("checkBox_ww")->setChecked(true);
        find->search();
        auto* results = find->findChild<QListWidget*>("listWidget_results");
        found = results->count();
        if (found == 1)
            emit results->itemDoubleClicked(results->item(0));
        find->reject();
    });
    testing::internal::CaptureStdout();
    window->onFind();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(found, 1);

    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(pages->tabBar()->currentIndex(), 1);
    EXPECT_EQ(pages->currentWidget(), second);
    EXPECT_TRUE(second->isEnabled());
    EXPECT_FALSE(pages->widget(0)->isEnabled());

    GenericInterfaceItem* firstItem = window->getInterfaceTable().value(0)->item;
    GenericInterfaceItem* secondItem = window->getInterfaceTable().value(1)->item;
    pages->currentWidget()->findChild<QToolButton*>("play_toolButton")->click();
    EXPECT_TRUE(secondItem->isStarted());
    EXPECT_FALSE(firstItem->isStarted());
    secondItem->stop();

    // The first tab brings the first page back.
    pages->tabBar()->setCurrentIndex(0);
    EXPECT_EQ(pages->currentWidget(), pages->widget(0));
    EXPECT_TRUE(pages->widget(0)->isEnabled());
    EXPECT_FALSE(second->isEnabled());
}

namespace {

// An interface that never stops: counts the stop requests it gets.
class StuckItem : public GenericInterfaceItem {
public:
    StuckItem() : GenericInterfaceItem("Interface_stuck") { interfaceName = "Stuck"; }
    bool start() override { return true; }
    bool stop() override
    {
        ++stops;
        return false;
    }
    bool isStarted() override { return true; }
    bool hasPendingChanges() override { return false; }
    int buslogStart(int, std::string) override { return -1; }
    void buslogStop() override {}
    void onPluginAction(unsigned int) override {}
    void update() override {}
    void initialise() override {}
    int onCommitChanges() override { return 0; }
    bool addItem(ICDUiObject*) override { return false; }
    bool removeItem(unsigned int) override { return false; }
    bool removeItem(ICDUiObject*) override { return false; }
    unsigned int indexOf(ICDUiObject*) override { return 0xFFFFFFFFu; }
    ICDUiObject* getItem(unsigned int) override { return nullptr; }
    unsigned int size() override { return 0; }
    std::atomic<int> stops{0};
};

}  // namespace

TEST_F(GuiRun, CloseStoresAndStopsPluginsThenStartedInterfaces)
{
    keys["Interface_1/Plugin"] = RECORDING_PLUGIN_PATH;
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    GenericInterfaceItem* first = window->getInterfaceTable().value(0)->item;
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(first->isStarted());
    window->setGeometry(QRect(60, 70, 800, 600));
    QFont font("DejaVu Sans", 13);
    window->setFont(font);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(window->close());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(first->isStarted()) << "stopped before the event was accepted";
    // The driver's thread may print meanwhile: only the order of these counts.
    EXPECT_TRUE(inOrder(out, {"[[close]] BEGIN\n", "stopping plugin Recorder\n", "bus Stopped", "[[close]] END\n"}));

    QSettings settings(QString::fromStdString(tmp.file("bench.ini")), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Globals/Geometry").toRect(), window->geometry());
    EXPECT_EQ(settings.value("Globals/Font").value<QFont>().pointSize(), 13);
}

TEST_F(GuiRun, AnInterfaceThatNeverStopsHoldsTheCloseOnlyForTheBound)
{
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    StuckItem stuck;
    ASSERT_EQ(TevlinInterfaceManager::getInstance()->addInterface(&stuck), 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(window->close());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stuck.stops, TevlinMainWindow::kStopRequests);
    EXPECT_NE(err.find("ERROR: interface Interface_stuck still started after 50 stop requests\n"), std::string::npos)
        << err;
    TevlinInterfaceManager::getInstance()->removeInterface(&stuck);
}

// A list still running when the window closes would wait in vain for the
// GUI thread once the event loop has ended: closing ends it first.
TEST_F(GuiRun, ClosingWhileAScriptListRunsEndsTheList)
{
    build();
    ASSERT_EQ(window->runAsGui(), 0);
    auto* scripts = qobject_cast<QPyScriptFrame*>(window->ui->pyTabWidget->widget(0));
    ASSERT_NE(scripts, nullptr);
    writeFile(tmp.file("endless.py"), "print('looping')\nwhile True:\n    pass\n");
    // The tab's state machine starts once the event loop runs.
    ASSERT_TRUE(waitFor([&] { return scripts->findChild<QStateMachine*>()->isRunning(); }));
    scripts->appendRow(base() + "/endless.py");
    ASSERT_TRUE(waitFor([&] { return scripts->state() == 1; }));
    scripts->findChild<QAction*>("actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return scripts->state() == 2; }));
    ASSERT_TRUE(waitFor([&] { return scripts->getUiScriptOutputObj()->toPlainText().contains("looping"); }));
    EXPECT_FALSE(window->ui->actionTerminal->isEnabled()) << "no new terminal while a list runs";

    EXPECT_TRUE(window->close());
    EXPECT_TRUE(waitFor([&] { return scripts->state() != 2; }));
    EXPECT_TRUE(waitFor([&] { return window->ui->actionTerminal->isEnabled(); }));
}

// The help folder is the program's own: this test runs a copy of its own
// program from a folder that holds help files, and reads the menu it made.
TEST_F(GuiRun, HelpMenuListsTheCompiledHelpFiles)
{
    if (qEnvironmentVariableIsSet("GUI_TEST_HELP_CHILD")) {
        build();
        ASSERT_EQ(window->runAsGui(), 0);
        QList<QAction*> actions = window->ui->menuHelp->actions();
        for (QAction* action : actions) {
            std::printf("MENU %s|%s|%s\n", action->isSeparator() ? "-" : qPrintable(action->text()),
                        qPrintable(action->toolTip()), qPrintable(action->property("LINK").toString()));
        }
        actions[0]->trigger();  // no manual there: the window says so
        actions[1]->trigger();  // nor the format reference
        actions[3]->trigger();
        // A help file no program on the machine opens: the window says so.
        TevlinMainWindow::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return false;
        });
        actions[4]->trigger();
        for (const QUrl& url : opened)
            std::printf("OPENED %s\n", qPrintable(url.toString()));
        for (const QICDMessageBox::Dialog& told : dialogs.asked())
            std::printf("TOLD %s|%s\n", qPrintable(told.title), qPrintable(told.text));
        std::fflush(stdout);
        return;
    }
    const QString program = base() + "/program";
    ASSERT_TRUE(QDir().mkpath(program + "/help/sub.chm"));
    for (const char* file : {"Zeta.chm", "alpha.chm", "notes.txt"})
        writeFile((program + "/help/" + file).toStdString(), "help");
    const QString copy = program + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GUI_TEST_HELP_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The copy finds its libraries where the build put them.
    env.insert("LD_LIBRARY_PATH", binDir() + (env.contains("LD_LIBRARY_PATH") ? ":" + env.value("LD_LIBRARY_PATH") : ""));
    child.setProcessEnvironment(env);
    child.start(copy, {"--gtest_filter=GuiRun.HelpMenuListsTheCompiledHelpFiles"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
    QStringList menu, urls, told;
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("MENU "))
            menu << line.mid(5);
        if (line.startsWith("OPENED "))
            urls << line.mid(7);
        if (line.startsWith("TOLD "))
            told << line.mid(5);
    }
    const QString help = QDir(program).canonicalPath() + "/help";
    EXPECT_EQ(menu, QStringList({"Manual|Open " + help + "/refman.html|" + help + "/refman.html",
                                 "Format Reference|Open " + help + "/description-format.html|" + help +
                                     "/description-format.html",
                                 "-||", "alpha|Open alpha.chm|" + help + "/alpha.chm",
                                 "Zeta|Open Zeta.chm|" + help + "/Zeta.chm", "-||", "About|About|", "-||"}));
    EXPECT_EQ(urls, QStringList({QUrl::fromLocalFile(help + "/alpha.chm").toString(),
                                 QUrl::fromLocalFile(help + "/Zeta.chm").toString()}));
    EXPECT_EQ(told, QStringList({"KRX-7146/05|There is no manual in the program folder: " + help +
                                     "/refman.html does not exist.",
                                 "KRX-7146/05|The help file " + help + "/description-format.html does not exist.",
                                 "KRX-7146/05|No program on this machine opens the help file " + help +
                                     "/Zeta.chm."}));
}
