// The script-list tab without running anything: its states and actions,
// adding by drop and by dialog, cutting and moving rows, the context menu,
// the list file, the log pane and the log files.
#include "ScriptTabSupport.h"

#include <QActionGroup>
#include <QDateTime>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "FileNameCodec.h"
#include "NoSpaceLeft.h"
#include "QMyPlainTextEdit.h"
#include "ScriptedDialogs.h"

using namespace scripttest;

namespace {

// One state and what entering it must do to the tab's actions. The three lists together name each
// of the nine actions once, so no action goes unchecked.
struct StateCase {
    int state;
    std::vector<const char*> enabled, disabled, untouched;
};

class ScriptTabStates : public ScriptTab, public ::testing::WithParamInterface<StateCase>
{
};

// The actions that are preset before each state change. A new action belongs here as well as in
// one list of each StateCase, or its earlier setting is left to chance.
const char* const allActions[] = {"actionAdd", "actionOpen_List", "actionSave", "actionCut", "actionClearOutput",
                                  "actionRun", "actionStopProcess", "actionUp", "actionDown"};

TEST_P(ScriptTabStates, StateSetsItsActionsAndLeavesTheOthers)
{
    const StateCase& c = GetParam();
    // Each state entered from actions all on, then from actions all off,
    // so that an action it leaves alone shows either way.
    for (bool before : {true, false}) {
        for (const char* name : allActions)
            action(*frame, name)->setEnabled(before);
        // Made after the presets and anew in each pass, so its count covers this one state change.
        QSignalSpy emitted(frame.get(), &QPyScriptFrame::stateChanged);
        // setProperty returns true only for a property declared with Q_PROPERTY, so this also
        // checks that "state" is one and not a dynamic property made on the spot.
        ASSERT_TRUE(frame->setProperty("state", c.state));
        EXPECT_EQ(emitted.count(), 1);
        EXPECT_EQ(frame->state(), c.state);
        for (const char* name : c.enabled)
            EXPECT_TRUE(action(*frame, name)->isEnabled()) << name;
        for (const char* name : c.disabled)
            EXPECT_FALSE(action(*frame, name)->isEnabled()) << name;
        // An untouched action must still have the value it was preset to. Checking with both
        // values catches a state that happens to set it to the one already there.
        for (const char* name : c.untouched)
            EXPECT_EQ(action(*frame, name)->isEnabled(), before) << name;
    }
    // The same value again still tells the listeners.
    QSignalSpy again(frame.get(), &QPyScriptFrame::stateChanged);
    // Goes through the setter this time, with the value the frame already has, so a shortcut for
    // equal values would fail here.
    frame->setState(c.state);
    EXPECT_EQ(again.count(), 1);
}

// State 0 is that of an empty list and state 1 that of a list with rows, as the tests below show.
// In state 2 Stop is switched on while Run and ClearOutput are off. The last argument names the
// cases State0, State1 and State2 in the test output.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptTabStates,
    ::testing::Values(
        StateCase{0, {"actionAdd", "actionOpen_List"},
                  {"actionSave", "actionCut", "actionClearOutput", "actionRun", "actionStopProcess"},
                  {"actionUp", "actionDown"}},
        StateCase{1, {"actionRun", "actionCut", "actionSave", "actionClearOutput"}, {"actionStopProcess"},
                  {"actionAdd", "actionOpen_List", "actionUp", "actionDown"}},
        StateCase{2, {"actionStopProcess"}, {"actionRun", "actionClearOutput"},
                  {"actionAdd", "actionOpen_List", "actionSave", "actionCut", "actionUp", "actionDown"}}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return "State" + std::to_string(info.param.state); });

TEST_F(ScriptTab, StartsEmptyWithTheWindowsActionsInOrder)
{
    EXPECT_EQ(frame->state(), 0);
    EXPECT_TRUE(action(*frame, "actionAdd")->isEnabled());
    EXPECT_FALSE(action(*frame, "actionRun")->isEnabled());
    QStringList names;
    // The group's order is compared as well as its content. Up and Down are not in it, which is
    // why seven names are expected and not nine.
    for (QAction* a : frame->getActionGroup()->actions())
        names << a->objectName();
    EXPECT_EQ(names, (QStringList{"actionAdd", "actionOpen_List", "actionSave", "actionCut", "actionClearOutput",
                                  "actionRun", "actionStopProcess"}));
    EXPECT_EQ(frame->getChannel(), 0);
    EXPECT_EQ(frame->session(), nullptr);
    EXPECT_TRUE(frame->getUiScriptOutputObj()->isReadOnly());
}

// Sends the drag events by hand, with a path that does not exist between two that do, to show that
// a bad entry is skipped without ending the drop or disturbing the order.
TEST_F(ScriptTab, DroppedFilesThatExistJoinTheListInOrder)
{
    const QString one = script("one.py"), two = script("two.py");
    const QString missing = dir.filePath("missing.py");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(missing), QUrl::fromLocalFile(two)});
    // Item views receive their drag and drop events through the viewport, so the events are sent
    // there and not to the view.
    QWidget* viewport = frame->getUiScriptListObj()->viewport();

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());

    EXPECT_EQ(rows(*frame), (QStringList{one, two}));
    const QString log = logText(*frame);
    // One line for each file that joined. A count of three would mean that the missing file was
    // logged too.
    EXPECT_EQ(log.count("added "), 2);
    EXPECT_TRUE(log.contains("added " + one)) << log.toStdString();
    EXPECT_TRUE(log.contains("added " + two)) << log.toStdString();
    // The state may follow the new rows only once events have been processed, so it is waited for
    // and not read once.
    ASSERT_TRUE(waitFor([&] { return frame->state() == 1; }));
    EXPECT_TRUE(action(*frame, "actionRun")->isEnabled());
}

TEST_F(ScriptTab, AddTakesEveryFileTheDialogGives)
{
    ScriptedDialogs dialogs;
    const QString one = script("one.py"), two = script("two.txt");
    // The answer has to be in place before the action is triggered, because the dialog is asked
    // for during the trigger. The files are given out of alphabetical order, so a list that sorted
    // them would fail, and gone.py is never created.
    dialogs.answerFiles({two, dir.filePath("gone.py"), one});
    action(*frame, "actionAdd")->trigger();
    ASSERT_EQ(dialogs.askedCount(), 1u);
    const auto asked = dialogs.asked().front();
    EXPECT_EQ(asked.kind, QICDMessageBox::Dialog::OpenFiles);
    EXPECT_EQ(asked.title, "Select one or more files to load");
    EXPECT_EQ(asked.dir, "");
    EXPECT_EQ(asked.filter, "Python Files (*.py *.txt)");
    EXPECT_EQ(rows(*frame), (QStringList{two, one}));
}

TEST_F(ScriptTab, CutRemovesFromTheLastSelectedRowAndEmptiesTheTab)
{
    const QString a = script("a.py"), b = script("b.py"), c = script("c.py");
    for (const QString& path : {a, b, c})
        frame->appendRow(path);
    ASSERT_TRUE(waitFor([&] { return frame->state() == 1; }));
    // Starts the log afresh, so the positions looked up below belong to this cut.
    logPane(*frame)->clear();
    QSignalSpy emptied(frame.get(), &QPyScriptFrame::empty_list);

    // Rows 2 and 0 are c and a. Removing from the bottom keeps the remaining row numbers valid: if
    // row 0 went first, c would move up to row 1 and row 2 would no longer exist.
    selectRows(*frame, {2, 0});
    frame->cutSelectedScript();
    EXPECT_EQ(rows(*frame), QStringList{b});
    const QString log = logText(*frame);
    const int removedC = log.indexOf("removed " + c), removedA = log.indexOf("removed " + a);
    EXPECT_GE(removedC, 0) << log.toStdString();
    // The log shows the order of removal: c, the lower row, has to come before a.
    EXPECT_GT(removedA, removedC) << log.toStdString();
    EXPECT_EQ(emptied.count(), 0);
    // Lets pending events run first, so a state change still on its way would be seen. With b left
    // in the list the state has to stay 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->state(), 1);

    // After the first cut b is row 0, and removing it empties the list. This time empty_list is
    // emitted, once.
    selectRows(*frame, {0});
    action(*frame, "actionCut")->trigger();
    EXPECT_TRUE(rows(*frame).isEmpty());
    EXPECT_EQ(emptied.count(), 1);
    ASSERT_TRUE(waitFor([&] { return frame->state() == 0; }));
    EXPECT_TRUE(action(*frame, "actionAdd")->isEnabled());
    EXPECT_TRUE(action(*frame, "actionOpen_List")->isEnabled());
    EXPECT_FALSE(action(*frame, "actionRun")->isEnabled());
}

TEST_F(ScriptTab, RowsMoveOnlyInsideTheList)
{
    const QString a = script("a.py"), b = script("b.py"), c = script("c.py");
    // The target is the row's place after the move: 0 to 2 turns a, b, c into b, c, a. The cases
    // run on one list and build on each other, so the second, 2 to 0, starts from b, c, a and
    // restores a, b, c. The others leave the order alone: a move onto itself, and a source or
    // target outside rows 0 to 2.
    struct Case {
        int from, to;
        QStringList order;
    } cases[] = {
        {0, 2, {b, c, a}}, {2, 0, {a, b, c}}, {1, 1, {a, b, c}}, {-1, 0, {a, b, c}}, {0, 3, {a, b, c}},
        {3, 0, {a, b, c}},
    };
    for (const QString& path : {a, b, c})
        frame->appendRow(path);
    for (const Case& m : cases) {
        frame->moveRow(m.from, m.to);
        EXPECT_EQ(rows(*frame), m.order) << m.from << "->" << m.to;
    }

    QTableView* list = frame->getUiScriptListObj();
    // The actions work on the current row. Row 1 is b here, and moving it up gives b, a, c.
    list->setCurrentIndex(list->model()->index(1, 0));
    action(*frame, "actionUp")->trigger();
    EXPECT_EQ(rows(*frame), (QStringList{b, a, c}));
    // The current row is set again so that the step does not depend on where the previous move
    // left it. Row 1 is now a, and moving it down gives b, c, a.
    list->setCurrentIndex(list->model()->index(1, 0));
    action(*frame, "actionDown")->trigger();
    EXPECT_EQ(rows(*frame), (QStringList{b, c, a}));
    list->setCurrentIndex(list->model()->index(2, 0));
    frame->moveScriptDown(); // the last row stays
    EXPECT_EQ(rows(*frame), (QStringList{b, c, a}));
}

TEST_F(ScriptTab, ContextMenuOffersWhatTheSelectionAllows)
{
    for (const char* name : {"a.py", "b.py", "c.py"})
        frame->appendRow(script(name));
    QTableView* list = frame->getUiScriptListObj();
    auto* menu = frame->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    // Separators are written as "|", so that their place is compared along with the entries.
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QString("|") : a->objectName());
    EXPECT_EQ(entries, (QStringList{"actionAdd", "actionSave", "|", "actionCut", "actionUp", "actionDown"}));

    // The current row and the selection are set apart, since they can differ. The first row cannot
    // go up and the last cannot go down, two selected rows can be cut but not moved, and with
    // nothing selected the three entries are hidden although row 1 is current.
    struct Case {
        std::vector<int> selected;
        int current;
        bool cut, up, down;
    } cases[] = {
        {{0}, 0, true, false, true},
        {{2}, 2, true, true, false},
        {{1}, 1, true, true, true},
        {{0, 1}, 1, true, false, false},
        {{}, 1, false, false, false},
    };
    for (const Case& c : cases) {
        // NoUpdate moves the current row without touching the selection, and clearSelection
        // afterwards leaves the current row in place. Thus each case gets exactly the pair it asks
        // for.
        list->selectionModel()->setCurrentIndex(list->model()->index(c.current, 0), QItemSelectionModel::NoUpdate);
        list->clearSelection();
        for (int row : c.selected)
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The call has to return while the menu is open. One that waited for a choice would stop
        // the test here.
        frame->showContextMenu(QPoint(3, 3));
        EXPECT_TRUE(menu->isVisible());
        EXPECT_TRUE(action(*frame, "actionAdd")->isVisible());
        EXPECT_TRUE(action(*frame, "actionSave")->isVisible());
        EXPECT_EQ(action(*frame, "actionCut")->isVisible(), c.cut) << c.selected.size();
        EXPECT_EQ(action(*frame, "actionUp")->isVisible(), c.up) << c.current;
        EXPECT_EQ(action(*frame, "actionDown")->isVisible(), c.down) << c.current;
        // Closed again so that the next case has to open it itself.
        menu->hide();
    }
}

TEST_F(ScriptTab, ListFileHoldsOnePathPerLine)
{
    ScriptedDialogs dialogs;
    const QString a = script("a.py"), b = script("b.py");
    frame->appendRow(a);
    frame->appendRow(b);
    const QString list = dir.filePath("scripts.lst");

    dialogs.answerText(list);
    action(*frame, "actionSave")->trigger();
    ASSERT_EQ(dialogs.askedCount(), 1u);
    EXPECT_EQ(dialogs.asked()[0].kind, QICDMessageBox::Dialog::SaveFile);
    EXPECT_EQ(dialogs.asked()[0].title, "Save script list as");
    EXPECT_EQ(dialogs.asked()[0].filter, "Script List (*.lst *.txt)");
    // Every path ends in a newline, the last one too.
    EXPECT_EQ(readFile(list), (a + "\n" + b + "\n").toUtf8());

    // Loading it, with a line in the middle that names a missing file.
    ASSERT_TRUE(writeFile(list, (a + "\n" + dir.filePath("gone.py") + "\n" + b + "\n").toUtf8()));
    // A second, empty frame, so that its rows can have come only from the file.
    QPyScriptFrame other(QStringList{});
    dialogs.answerText(list);
    other.loadScriptList();
    EXPECT_EQ(dialogs.asked().back().kind, QICDMessageBox::Dialog::OpenFile);
    EXPECT_EQ(dialogs.asked().back().title, "Open script list");
    EXPECT_EQ(dialogs.asked().back().filter, "Script List (*.lst *.txt)");
    EXPECT_EQ(rows(other), (QStringList{a, b}));
    // Two questions in all, one for the save and one for the load: the line with the missing file
    // was skipped without a message box.
    EXPECT_EQ(dialogs.askedCount(), 2u);
}

// A script whose name is not UTF-8 is listed by its bytes: saved as them, and
// loaded back as the file they name (a list that begins with a byte order
// mark too), never as a decoy at the name's "?" or U+FFFD rendering.
TEST_F(ScriptTab, ListFileHoldsEachNameAsItsBytes)
{
    // Has to be installed before the first decodeName below, so that the byte 0xE9, which is not
    // valid UTF-8 in this place, survives being turned into a QString and back.
    FileNameCodec::install();  // as the program's application object does
    ScriptedDialogs dialogs;
    const QString a = script("a.py"), odd = script(QFile::decodeName("caf\xe9.py"));
    // The two decoys are real files, so a list that had lost the byte would load one of them
    // instead of failing visibly.
    script("caf?.py");
    script(QString::fromUtf8("caf\xef\xbf\xbd.py"));
    frame->appendRow(a);
    frame->appendRow(odd);
    const QString list = dir.filePath("scripts.lst");
    // The odd name is written out here as raw bytes rather than encoded from the QString, so a
    // codec that damaged it both ways could not make the comparison pass.
    const QByteArray bytes = QFile::encodeName(a) + "\n" + QFile::encodeName(dir.path()) + "/caf\xe9.py\n";

    dialogs.answerText(list);
    frame->saveScriptList();
    EXPECT_EQ(readFile(list), bytes);

    // Loads the same list without and with a UTF-8 byte order mark. If the mark were kept as part
    // of the first path, a.py would not be found.
    for (const QByteArray& text : {bytes, "\xEF\xBB\xBF" + bytes}) {
        ASSERT_TRUE(writeFile(list, text));
        QPyScriptFrame other(QStringList{});
        dialogs.answerText(list);
        other.loadScriptList();
        EXPECT_EQ(rows(other), (QStringList{a, odd}));
    }
}

// No answer is queued, so both file dialogs count as cancelled.
TEST_F(ScriptTab, CancelledListDialogsDoNothing)
{
    ScriptedDialogs dialogs;
    frame->appendRow(script("a.py"));
    frame->saveScriptList();
    frame->loadScriptList();
    EXPECT_EQ(dialogs.askedCount(), 2u); // the two file dialogs, no box
    // The folder still holds the script alone, so the cancelled save has written nothing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.py"});
    EXPECT_EQ(rows(*frame).size(), 1);
}

TEST_F(ScriptTab, ListFilesThatCannotBeOpenedShowTheirBox)
{
    const QString a = script("a.py");
    frame->appendRow(a);
    // A name too long for the save's temporary beside it: the old list must
    // survive the failed save whole.
    const QString kept = dir.filePath(QString(250, 'k') + ".lst");
    // The name has 250 + 4 = 254 characters, just within the usual limit of 255 bytes, so this
    // file can exist while a temporary with a noticeably longer name cannot.
    ASSERT_TRUE(writeFile(kept, "old list\n"));
    // A FIFO is never replaced by a file, nor waited on.
    const QString fifo = dir.filePath("list.fifo");
    // Opening a FIFO for writing normally blocks until a reader opens it, so a save that simply
    // opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Three saves and one load, each failing for a reason of its own: no such folder, no room for
    // the temporary's name, not a regular file, and no such file.
    struct Case {
        QString file;
        bool save;
        const char* title;
    } cases[] = {
        {dir.filePath("no/such/folder/list.lst"), true, "Error on Save script list as"},
        {kept, true, "Error on Save script list as"},
        {fifo, true, "Error on Save script list as"},
        {dir.filePath("missing.lst"), false, "Error on Open script list"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that the count starts at zero. The file name answers the file
        // dialog and the button answers the box that follows it.
        ScriptedDialogs dialogs;
        dialogs.answerText(c.file);
        dialogs.answerButton(QMessageBox::Ok);
        if (c.save)
            frame->saveScriptList();
        else
            frame->loadScriptList();
        ASSERT_EQ(dialogs.askedCount(), 2u) << c.file.toStdString();
        const auto box = dialogs.asked()[1];
        EXPECT_EQ(box.kind, QICDMessageBox::Dialog::Message);
        EXPECT_EQ(box.title, c.title);
        // A save also says why it failed.
        if (c.save)
            EXPECT_TRUE(box.text.startsWith("Unable to open " + c.file + "\n")) << box.text.toStdString();
        else
            EXPECT_EQ(box.text, "Unable to open " + c.file);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }
    EXPECT_EQ(readFile(kept), "old list\n");
    EXPECT_EQ(rows(*frame), QStringList{a});
    struct stat info;
    // lstat looks at the entry itself and would not follow a link put in its place, so this shows
    // that the FIFO is still there.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A save on a full disk leaves the old list byte for byte and no temporary
// file, and the user is told which file and why, in a box and on the error
// stream. With space again the same save goes through.
TEST_F(ScriptTab, ASaveOnAFullDiskKeepsTheOldListAndSaysWhy)
{
    // More than the disk's last bytes, whichever way it is full.
    QString listed;
    // Each file name has more than 200 characters, so the 25 lines come to over 5,000 bytes even
    // without their folder.
    for (int i = 0; i < 25; ++i) {
        const QString name = script(QString("%1_%2.py").arg(i).arg(QString(200, 's')));
        frame->appendRow(name);
        listed += name + "\n";
    }
    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Set up before the old list is written, so that the list lies on the disk that is filled
    // later.
    NoSpaceLeft disk(folder);
    const QString list = QDir(folder).filePath("list.lst");
    ASSERT_TRUE(writeFile(list, "old list\n"));

    // Filled only now, because the old list needed room.
    disk.fill();
    ScriptedDialogs dialogs;
    dialogs.answerText(list);
    dialogs.answerButton(QMessageBox::Ok);
    ::testing::internal::CaptureStderr();
    frame->saveScriptList();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Room is made again before the checks, and the save at the end needs it too.
    disk.empty();

    EXPECT_EQ(readFile(list), "old list\n");
    // The old list is the only file left, so the failed save has removed whatever it had begun.
    EXPECT_EQ(disk.files(), QStringList{"list.lst"});
    ASSERT_EQ(dialogs.askedCount(), 2u);
    EXPECT_EQ(dialogs.asked()[1].title, "Error on Save script list as");
    EXPECT_EQ(dialogs.asked()[1].text, "Unable to open " + list + "\n" + disk.reason());
    EXPECT_EQ(err, "Cannot save the script list to " + list.toStdString() + ": " + disk.reason().toStdString() + "\n");

    // A new set of answers counts from zero. One question means that the file dialog was asked and
    // no error box followed.
    ScriptedDialogs again;
    again.answerText(list);
    frame->saveScriptList();
    EXPECT_EQ(again.askedCount(), 1u);
    EXPECT_EQ(readFile(list), listed.toUtf8());
}

TEST_F(ScriptTab, LogLinesOpenByIconAndShowTheTextAsItIs)
{
    // logLine takes the time as an argument, so with a fixed one the whole line can be compared.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    const QString stamp = when.toString(Qt::TextDate);
    const QString text = "File \"a&b.py\", line 1, in <module>";
    // The pane takes the line as HTML, so the text's quotes, ampersand and angle brackets have to
    // be escaped. Unescaped, "<module>" would be taken for a tag and vanish from the traceback.
    const QString shown = "File &quot;a&amp;b.py&quot;, line 1, in &lt;module&gt;";
    // Warnings and errors get a coloured label before the time, information colours the whole
    // line, and the other icons leave it plain.
    struct Case {
        QMessageBox::Icon icon;
        QString opening;
    } cases[] = {
        {QMessageBox::Warning,
         "<div><span style='background-color: orange; color:white; font-weight: bold'>[WARNING]</span> "},
        {QMessageBox::Critical, "<div><span style='background-color: red;color: white;font-weight: bold'>[ERROR]</span> "},
        {QMessageBox::Information, "<div style='color:blue; font-weight: bold'>"},
        {QMessageBox::Question, "<div>"},
        {QMessageBox::NoIcon, "<div>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QPyScriptFrame::logLine(text, c.icon, when), c.opening + stamp + ": " + shown + "</div>") << c.icon;

    // From another thread the line arrives in the pane, readable.
    std::thread writer([&] { frame->appendLog(text, QMessageBox::Critical); });
    // The GUI thread is held in join and processes no events, so appendLog has to return without
    // waiting for it; one that waited would deadlock here.
    writer.join();
    // The line gets into the pane only once the GUI thread runs its events again, which waitFor
    // allows. The text is then checked in its readable form, without the escapes.
    ASSERT_TRUE(waitFor([&] { return logText(*frame).contains("[ERROR]"); }));
    EXPECT_TRUE(logText(*frame).contains(": " + text)) << logText(*frame).toStdString();
}

TEST_F(ScriptTab, ClearOutputEmptiesThePaneAndSaysSo)
{
    frame->getUiScriptOutputObj()->setPlainText("old output");
    // State 0 switches the clear action off, and triggering a disabled action does nothing, so the
    // state has to be 1 first.
    frame->setState(1);
    action(*frame, "actionClearOutput")->trigger();
    EXPECT_TRUE(frame->getUiScriptOutputObj()->toPlainText().isEmpty());
    EXPECT_TRUE(logText(*frame).contains("cleared output"));
}

TEST(ScriptLogFile, NameCutsTheFileNamesLastExtensionOnly)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // The time stamp replaces only what follows the last dot of the file name: check.step.py keeps
    // ".step". A dot in a folder name, as in /data/v1.2/noext, must not count as the start of an
    // extension.
    const struct {
        const char* script;
        const char* log;
    } cases[] = {
        {"C:/tests/check.step.py", "C:/tests/check.step_2024_03_05_14_07_09.log"},
        {"/home/u/.local/bin/runme", "/home/u/.local/bin/runme_2024_03_05_14_07_09.log"},
        {"/data/v1.2/noext", "/data/v1.2/noext_2024_03_05_14_07_09.log"},
        {"relative.py", "relative_2024_03_05_14_07_09.log"},
        {"/srv/a.b/c.d.txt", "/srv/a.b/c.d_2024_03_05_14_07_09.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QPyScriptFrame::logFileName(c.script, when), c.log) << c.script;
}

TEST_F(ScriptTab, LogFileHoldsHeaderLinesAndTheOutputFromTheStart)
{
    const QString path = script("check.py");
    QPlainTextEdit* output = frame->getUiScriptOutputObj();
    output->setPlainText("earlier script\n");
    // The length so far, 15 characters here, is the position at which this script's output begins.
    // The log must leave out what stands before it.
    const int start = output->toPlainText().size();
    // insertPlainText writes at the cursor, so the cursor has to be at the end for the new text to
    // follow the old.
    output->moveCursor(QTextCursor::End);
    output->insertPlainText("this script\nsecond line\n");

    ASSERT_EQ(frame->writeLogFile(path, start), 0);
    // The name holds the time of writing, which the test cannot know, so the log is found by a
    // pattern.
    const QStringList logs = QDir(dir.path()).entryList({"check_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(QRegularExpression("^check_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.log$").match(logs[0]).hasMatch())
        << logs[0].toStdString();
    const QString content = QString::fromUtf8(readFile(dir.filePath(logs[0])));
    // Escaped because a star is an operator in a regular expression.
    const QString stars = QRegularExpression::escape(QString(43, '*'));
    // The date has to be there, while the host may be empty. The anchors at both ends make
    // "earlier script" or any other extra text fail the match.
    const QRegularExpression layout(
        "^" + stars + "\n\\* Script  : check\\.py\n\\* Date    : [^\n]+\n\\* Host    : [^\n]*\n" + stars +
        "\n\\* Session : demo\n" + stars + "\nthis script\nsecond line\n$");
    EXPECT_TRUE(layout.match(content).hasMatch()) << content.toStdString();

    // A log that cannot be created, here because its folder does not exist, is reported as 1 and
    // not as 0.
    EXPECT_EQ(frame->writeLogFile(dir.filePath("no/folder/x.py"), 0), 1);
}

// Runs of one script within one second each keep their own log: the first
// under its usual name, the next ones numbered, and no output is lost.
TEST_F(ScriptTab, LogsOfOneScriptInOneSecondKeepEveryRunsOutput)
{
    const QString path = script("check.py");
    QPlainTextEdit* output = frame->getUiScriptOutputObj();
    const int runs = 4;
    // The runs follow each other at once, so they normally share a second and compete for one
    // name. Each sets its own text, which shows afterwards whose log survived.
    for (int run = 0; run < runs; ++run) {
        output->setPlainText(QString("output of run %1\n").arg(run));
        ASSERT_EQ(frame->writeLogFile(path, 0), 0);
    }
    const QStringList logs = QDir(dir.path()).entryList({"check_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), runs) << logs.join(' ').toStdString();
    for (int run = 0; run < runs; ++run) {
        // Counts the logs with this run's text. 0 would mean that its log was overwritten, 2 that
        // its text was written twice.
        int found = 0;
        for (const QString& log : logs)
            found += QString::fromUtf8(readFile(dir.filePath(log))).contains(QString("output of run %1\n").arg(run));
        EXPECT_EQ(found, 1) << run;
    }
    // Five pairs of digits follow the year, from month to second, and then perhaps a number from 2
    // up, as in check_2024_03_05_14_07_09_2.log. Four runs need no number above 4.
    const QRegularExpression name("^check_\\d{4}(_\\d\\d){5}(_[2-9])?\\.log$");
    for (const QString& log : logs)
        EXPECT_TRUE(name.match(log).hasMatch()) << log.toStdString();
}

// A log that cannot be written whole is told, with its name and why, and
// the run hears of it (1).
TEST_F(ScriptTab, ALogThatCannotBeWrittenIsTold)
{
    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    NoSpaceLeft disk(folder);
    const QString path = QDir(folder).filePath("check.py");
    ASSERT_TRUE(writeFile(path, "pass\n"));
    // Twice the limit of the test disk, so the log could not fit whole even if a little room were
    // left.
    frame->getUiScriptOutputObj()->setPlainText(QString(2 * NoSpaceLeft::kLimit, 'o'));
    // The script itself had to be written first, as it lies on the same disk.
    disk.fill();
    ::testing::internal::CaptureStderr();
    const int result = frame->writeLogFile(path, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    disk.empty();
    EXPECT_EQ(result, 1);
    // The time in the name is not known, so the pattern takes any digits and underscores there,
    // which also admits a numbered name.
    const QRegularExpression told("^Cannot write the log file " + QRegularExpression::escape(folder) +
                                  "/check_[0-9_]+\\.log: " + disk.reason() + "\n$");
    EXPECT_TRUE(told.match(QString::fromStdString(err)).hasMatch()) << err;
}

TEST(ScriptOutputPane, FollowsTheNewestTextAndCanStopSelection)
{
    // This test has no fixture, and a widget cannot be made before the application object exists.
    scripttest::app();
    QMyPlainTextEdit pane;
    EXPECT_EQ(pane.textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pane.setPlainText("one\ntwo");
    QTextCursor cursor = pane.textCursor();
    // Puts the cursor at the start, so that its place at the end after the append is the pane's
    // doing.
    cursor.setPosition(0);
    pane.setTextCursor(cursor);
    pane.appendPlainText("three");
    EXPECT_EQ(pane.textCursor().position(), pane.toPlainText().size());

    cursor.setPosition(0);
    pane.setTextCursor(cursor);
    // Switching selection off has to move the cursor to the end as well, not just change the
    // flags.
    pane.setSelectable(false);
    EXPECT_EQ(pane.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(pane.textCursor().position(), pane.toPlainText().size());
    pane.setSelectable(true);
    EXPECT_EQ(pane.textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// The panes keep only the lines they show: output and log alike, read-only
// with no undo history, so the program's memory stays flat however much a
// script prints. Measured as the process's resident memory after 100,000
// and after 500,000 lines (the bound is generous: with an undo history the
// 400,000 lines between cost hundreds of megabytes).
TEST(ScriptOutputPane, MemoryStaysFlatHoweverManyLinesComeIn)
{
    scripttest::app();
    // The first two fields of statm are the total and the resident size in pages. Only the second
    // is used, turned into megabytes with the page size.
    auto residentMegabytes = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
    };
    QMyPlainTextEdit output;
    QBoundedPlainTextEdit log;
    for (QBoundedPlainTextEdit* pane : {static_cast<QBoundedPlainTextEdit*>(&output), &log}) {
        EXPECT_TRUE(pane->isReadOnly());
        EXPECT_FALSE(pane->isUndoRedoEnabled());
    }
    // Fifty lines at a time, matching the step of the loop below. The log gets one line for each
    // chunk, so it receives 2,000 lines in the first round and 8,000 in the second.
    const QString chunk = QString("a line of a script's output, long enough to count\n").repeated(50);
    auto print = [&](int lines) {
        for (int i = 0; i < lines; i += 50) {
            output.insertPlainText(chunk);
            log.appendHtml("<div>[INFO] a line of the script's log</div>");
        }
    };
    // The first round fills the panes and lets the memory settle, so the difference measured later
    // shows growth and not the cost of starting up.
    print(100000);
    const long afterFirst = residentMegabytes();
    print(400000);
    const long afterAll = residentMegabytes();
    EXPECT_LT(afterAll - afterFirst, 64) << afterFirst << " MB after 100,000 lines, " << afterAll << " MB after 500,000";
    // Equality shows that the bound was reached and is kept exactly. For the log, which gets
    // 10,000 lines in all, it also requires a bound no higher than that.
    EXPECT_EQ(output.blockCount(), output.lineBound());
    EXPECT_EQ(log.blockCount(), log.lineBound());
}

} // namespace
