// The dialogs of `_brellis`, inspected and answered through the replaceable
// function that runs them.
#include "BrellisTestSupport.h"

#include "accessoryDialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>

using brellistest::Script;

namespace {

// Installs a function that answers the dialogs for the life of the object.
class Answer
{
public:
    // Setting a function hands back the one it replaces, which is kept for the destructor. Answers
    // can therefore be nested, as long as they end in reverse order, as locals do.
    explicit Answer(accessoryDialogs::ExecFunction function)
        : m_before(accessoryDialogs::setExecFunction(std::move(function)))
    {
    }
    ~Answer() { accessoryDialogs::setExecFunction(m_before); }

private:
    accessoryDialogs::ExecFunction m_before;
};

// Declared first: the process's first dialog makes the widget.
TEST(AccessoryDialogs, TheWidgetIsAnnouncedOnceWhenTheFirstDialogIsMade)
{
    Script script;
    // Both dialogs get the same 1024. The message box passes it on to the script, while the input
    // dialog, with nothing typed, gives None.
    Answer answer([](QDialog*) { return int(QMessageBox::Ok); });
    // Capturing starts after the session has imported the module, so the text holds only what the
    // two dialog calls print.
    testing::internal::CaptureStdout();
    ASSERT_EQ(script.run("r = b.messageBox('a', 'b'), b.inputDialog('c', 'd')"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The exact comparison proves that the second dialog made no second announcement; the text has
    // no line end.
    EXPECT_EQ(out, "accessoryDialogs created");
    EXPECT_EQ(script.repr("r"), "(1024, None)");
}

TEST(AccessoryDialogs, MessageBoxCodesGiveTheirButtonsAndIcon)
{
    using B = QMessageBox;
    struct Case
    {
        unsigned int btn;
        unsigned int icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon shown;
        QMessageBox::StandardButton press; // NoButton: nothing to press
    };
    // Each row goes from the two codes to the buttons and icon shown, then to the button pressed:
    // btn 1 shows Ok and Cancel, Cancel is clicked, and the script must get 4194304. Unknown codes
    // are not errors: btn 9 leaves the box without standard buttons, and icons 5 and 9 show none.
    const Case cases[] = {
        {0, 0, B::Ok, B::NoIcon, B::Ok},
        {1, 1, B::Ok | B::Cancel, B::Information, B::Cancel},
        {2, 2, B::Abort | B::Retry | B::Ignore, B::Warning, B::Retry},
        {3, 3, B::Yes | B::No | B::Cancel, B::Critical, B::Cancel},
        {4, 4, B::Yes | B::No, B::Question, B::No},
        {5, 5, B::Retry | B::Cancel, B::NoIcon, B::Retry},
        {6, 0, B::Abort | B::Retry | B::Ignore, B::NoIcon, B::Ignore},
        {9, 9, B::NoButton, B::NoIcon, B::NoButton},
    };
    Script script;
    for (const Case& c : cases) {
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = B::NoIcon;
        Answer answer([&](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            // A dialog of another kind answers -1, which matches none of the expected results.
            if (box == nullptr)
                return -1;
            buttons = box->standardButtons();
            icon = box->icon();
            // With no button to click the answer is 0, which is also the value of NoButton, so the
            // comparison of r below holds for this row too.
            if (c.press == B::NoButton)
                return 0;
            // The click makes the box store the button's code as its result, so result() can be
            // read without an event loop having run.
            box->button(c.press)->click(); // as the user would
            return box->result();
        });
        ASSERT_EQ(script.run("r = b.messageBox('text', 'caption', " + std::to_string(c.btn) + ", " +
                             std::to_string(c.icon) + ")"),
                  0);
        EXPECT_EQ(buttons, c.buttons) << "btn " << c.btn;
        EXPECT_EQ(icon, c.shown) << "icon " << c.icon;
        EXPECT_EQ(script.repr("r"), std::to_string(int(c.press))) << "btn " << c.btn;
    }
}

TEST(AccessoryDialogs, MessageBoxShowsTheTextUnderTheApplicationsTitle)
{
    Script script;
    // Process-wide, and not put back: tests that run later see this name as well.
    QCoreApplication::setApplicationName("Bench");
    QString title, text;
    Qt::WindowFlags flags;
    // Starts as the opposite of what is expected, so the check below passes only if the function
    // really ran.
    bool hasParent = true;
    Answer answer([&](QDialog* dialog) {
        title = dialog->windowTitle();
        text = qobject_cast<QMessageBox*>(dialog)->text();
        flags = dialog->windowFlags();
        hasParent = dialog->parent() != nullptr;
        return int(QMessageBox::Ok);
    });
    ASSERT_EQ(script.run("r = b.messageBox('Tank empty \xc3\xa9', ' - Check')"), 0);
    EXPECT_EQ(script.repr("r"), std::to_string(int(QMessageBox::Ok)));
    // The caption is appended to the application name as it stands; the " - " comes from the
    // script, not from the dialog code.
    EXPECT_EQ(title, "Bench - Check");
    EXPECT_EQ(text, QString::fromUtf8("Tank empty \xc3\xa9"));
    EXPECT_TRUE(flags & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_FALSE(hasParent);
    // Wrong arguments do not stop the script: run() still gives 0, r becomes None and the error is
    // only written to the script's standard error.
    ASSERT_EQ(script.run("r = b.messageBox('only text')"), 0);
    EXPECT_EQ(script.repr("r"), "None");
    EXPECT_NE(script.err().find("AttributeError: wrong args: must be '<text>,<caption>,[<btn_flag>,<icon_flag>]' "
                                "{str,str,[int,int]}\n"),
              std::string::npos);
}

TEST(AccessoryDialogs, InputDialogGivesTheTextOrNone)
{
    struct Case
    {
        const char* typed;
        int result;
        const char* expected;
    };
    // An accepted but empty text gives None, just as cancelling does, so a script cannot tell the
    // two apart. The last row shows that text already typed is dropped on cancel.
    const Case cases[] = {
        {"gr\xc3\xbc\xc3\x9f", QDialog::Accepted, "'gr\xc3\xbc\xc3\x9f'"},
        {"", QDialog::Accepted, "None"},
        {"typed then cancelled", QDialog::Rejected, "None"},
    };
    Script script;
    for (const Case& c : cases) {
        QString title, label;
        bool parentIsTheWidget = false;
        Answer answer([&](QDialog* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            title = input->windowTitle();
            label = input->labelText();
            // Unlike the message box, which has no parent, the input dialog belongs to the
            // module's widget.
            parentIsTheWidget = qobject_cast<accessoryDialogs*>(input->parent()) != nullptr;
            EXPECT_EQ(input->textValue(), "");
            EXPECT_EQ(input->textEchoMode(), QLineEdit::Normal);
            // Takes the place of the user's typing; the result returned next decides whether the
            // text counts.
            input->setTextValue(QString::fromUtf8(c.typed));
            return c.result;
        });
        ASSERT_EQ(script.run("r = b.inputDialog('Your name', 'Identify')"), 0);
        EXPECT_EQ(script.repr("r"), c.expected) << c.typed;
        EXPECT_EQ(title, "Identify");
        EXPECT_EQ(label, "Your name");
        EXPECT_TRUE(parentIsTheWidget);
    }
    ASSERT_EQ(script.run("r = b.inputDialog('only text')"), 0);
    EXPECT_NE(script.err().find("AttributeError: wrong args: must be '<text>,<caption>' {str,str}\n"),
              std::string::npos);
}

TEST(AccessoryDialogs, FileDialogsGiveThePathChosen)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Folder and file names hold non-ASCII letters so that a path decoded or encoded wrongly on
    // its way to Python shows as a mismatch.
    const QString folder = temp.path() + QString::fromUtf8("/Gr\xc3\xbc\xc3\x9f\xc3\xa9");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QString::fromUtf8("/\xc3\x84pfel.txt");
    QFile touch(file);
    ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    touch.close();

    struct Case
    {
        std::string call;
        QString select; // the path the user picks; empty: cancel
        QStringList filters;
        QFileDialog::AcceptMode mode;
        QFileDialog::FileMode fileMode;
    };
    const std::string dir = "'" + temp.path().toStdString() + "'";
    // Saving without a filter argument lists "*.*", while opening without one sets no filter and
    // leaves Qt's default. The row with an empty path is the cancelled dialog and must give None.
    const Case cases[] = {
        {"b.openFileDialog('Open', " + dir + ")", file, {}, QFileDialog::AcceptOpen, QFileDialog::ExistingFile},
        {"b.openFileDialog('Open', " + dir + ", 'Texts (*.txt)')", file, {"Texts (*.txt)"},
         QFileDialog::AcceptOpen, QFileDialog::ExistingFile},
        {"b.saveFileDialog('Save', " + dir + ")", file, {"*.*"}, QFileDialog::AcceptSave, QFileDialog::AnyFile},
        {"b.saveFileDialog('Save', " + dir + ", 'Logs (*.log)')", QString(), {"Logs (*.log)"},
         QFileDialog::AcceptSave, QFileDialog::AnyFile},
        {"b.dirDialog('Folder', " + dir + ")", folder, {}, QFileDialog::AcceptOpen, QFileDialog::Directory},
    };
    Script script;
    for (const Case& c : cases) {
        // Only compared with null after the call, to show that a file dialog was run; the dialog
        // itself may be gone by then, so the filters are copied out while it is open.
        QFileDialog* seen = nullptr;
        QStringList filters;
        Answer answer([&](QDialog* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            seen = chooser;
            filters = chooser->nameFilters();
            // Qt's own dialog is required, not the platform's, so that selectFile() and the
            // settings read here work on the dialog object itself.
            EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(chooser->acceptMode(), c.mode) << c.call;
            EXPECT_EQ(chooser->fileMode(), c.fileMode) << c.call;
            EXPECT_EQ(chooser->testOption(QFileDialog::ShowDirsOnly), c.fileMode == QFileDialog::Directory);
            EXPECT_EQ(chooser->directory().absolutePath(), temp.path()) << c.call;
            if (c.select.isEmpty())
                return int(QDialog::Rejected);
            chooser->selectFile(c.select);
            return int(QDialog::Accepted);
        });
        ASSERT_EQ(script.run("r = " + c.call), 0);
        ASSERT_NE(seen, nullptr) << c.call;
        // Without a filter of its own the dialog lists Qt's "All Files (*)".
        const QStringList shown = c.filters.isEmpty() ? QStringList{QFileDialog::tr("All Files (*)")} : c.filters;
        EXPECT_EQ(filters, shown) << c.call << ": " << filters.join('|').toStdString();
        const std::string expected = c.select.isEmpty() ? "None" : "'" + c.select.toStdString() + "'";
        EXPECT_EQ(script.repr("r"), expected) << c.call;
    }
    // Also empties the text, so what is read below comes only from the two wrong calls.
    EXPECT_EQ(script.err(), "");
    ASSERT_EQ(script.run("r = b.dirDialog('only caption')"), 0);
    ASSERT_EQ(script.run("r = b.saveFileDialog('only caption')"), 0);
    // Kept in a variable because err() empties the stream; a second call would no longer find the
    // other message.
    const std::string err = script.err();
    EXPECT_NE(err.find("AttributeError: wrong args: must be '<caption>,<dir>' {str,str}\n"), std::string::npos);
    EXPECT_NE(err.find("AttributeError: wrong args: must be '<caption>,<dir>,[<filters>]' {str,str,[str]}\n"),
              std::string::npos);
}

// From a worker the dialog runs on the GUI thread, and the worker lets the
// interpreter lock go meanwhile: Python runs on the GUI thread while the
// dialog is open. On the GUI thread itself the dialog also runs without the
// lock, so other threads' Python goes on.
TEST(AccessoryDialogs, DialogsRunOnTheGuiThreadWithTheInterpreterLockFree)
{
    Script script;
    // A second session, used further down to run Python from another thread while the first one is
    // inside its dialog call.
    Script other;
    ASSERT_EQ(script.run("inside = None"), 0);
    QThread* ranOn = nullptr;
    Answer answer([&](QDialog*) {
        ranOn = QThread::currentThread();
        // Runs in the very session whose worker is waiting for this dialog. If the worker kept the
        // interpreter lock, this call would never get it and both threads would wait for each
        // other.
        EXPECT_EQ(script.run("inside = 'GUI thread ran Python'"), 0);
        return int(QMessageBox::Yes);
    });
    int status = -2;
    // runOnWorker() keeps this thread's event loop going, without which the worker's dialog could
    // not be brought over to the GUI thread.
    ASSERT_TRUE(script.runOnWorker("r = b.messageBox('text', 'caption', 4, 4)", &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_EQ(script.repr("r"), std::to_string(int(QMessageBox::Yes)));
    EXPECT_EQ(script.repr("inside"), "'GUI thread ran Python'");

    std::atomic<bool> otherRan{false};
    // Takes over from the answer above until the test ends, then hands back to it.
    Answer onGui([&](QDialog*) {
        std::thread worker([&] {
            other.run("x = 1");
            otherRan = true;
        });
        // Taken before the join, because after it otherRan is true in any case. If the GUI thread
        // kept the lock during the dialog, the worker could not run its Python and the wait would
        // time out.
        const bool ran = waitFor([&] { return otherRan.load(); });
        worker.join();
        // The 0 makes the check of r fail as well when the other thread did not get to run in
        // time.
        return ran ? int(QMessageBox::Ok) : 0;
    });
    ASSERT_EQ(script.run("r = b.messageBox('text', 'caption')"), 0);
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(script.repr("r"), std::to_string(int(QMessageBox::Ok)));
}

} // namespace
