// The dialog seam: every kind of dialog reaches the installed function with
// what was asked, and its answer comes back to the caller.
#include <gtest/gtest.h>

#include <QApplication>

#include "QICDMessageBox.h"
#include "ScriptedDialogs.h"

namespace {

// Creates the application on the first call and returns the same one afterwards, since a process
// may have only one. QApplication keeps references to argc and argv, so they are static too. The
// object is never deleted and lasts until the process ends.
QApplication& messageBoxApp()
{
    static int argc = 1;
    static char name[] = "QICDMessageBox_test";
    // The array ends with a null pointer, as argv does in main().
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

}  // namespace

// Queues one answer for each call, makes the calls, then compares the recorded requests with the
// arguments. The answers are used up in the order they were queued, so the two sequences must be
// changed together.
TEST(QICDMessageBox, EveryDialogIsAnsweredInOrderAndRecorded)
{
    messageBoxApp();
    ScriptedDialogs dialogs;
    dialogs.answerButton(QMessageBox::Retry);
    dialogs.answerText("typed");
    dialogs.answerText("/tmp/a.txt");
    dialogs.answerFiles({"/tmp/a", "/tmp/b"});
    dialogs.answerText("/tmp/s.txt");
    dialogs.answerText("/tmp");
    QFont chosen("DejaVu Sans", 17);
    dialogs.answerFont(chosen);
    // Meant for the warning at the end, which is also shown as a message dialog.
    dialogs.answerButton(QMessageBox::Ok);

    // Retry differs from the default button, Cancel, so the result can only be the scripted
    // answer.
    EXPECT_EQ(QICDMessageBox::message(nullptr, "T", "body", QMessageBox::Critical,
                                      QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel,
                                      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
              QMessageBox::Retry);
    bool ok = false;
    EXPECT_EQ(QICDMessageBox::getText(nullptr, "In", "Label", QLineEdit::Password, "", &ok), "typed");
    EXPECT_TRUE(ok);
    EXPECT_EQ(QICDMessageBox::getOpenFileName(nullptr, "Open", "/d", "*.txt"), "/tmp/a.txt");
    EXPECT_EQ(QICDMessageBox::getOpenFileNames(nullptr, "Many", "/d", "*"), (QStringList{"/tmp/a", "/tmp/b"}));
    EXPECT_EQ(QICDMessageBox::getSaveFileName(nullptr, "Save", "/e", "*.log"), "/tmp/s.txt");
    EXPECT_EQ(QICDMessageBox::getExistingDirectory(nullptr, "Dir", "/f"), "/tmp");
    // The sizes differ, 17 against 9, to tell the font chosen from the font offered.
    EXPECT_EQ(QICDMessageBox::getFont(&ok, QFont("DejaVu Sans", 9), nullptr, "Font"), chosen);
    EXPECT_TRUE(ok);
    QICDMessageBox::warning(nullptr, "W", "careful");

    using D = QICDMessageBox::Dialog;
    const auto asked = dialogs.asked();
    // Stops the test on a wrong count, because the loop and the checks below index eight entries.
    ASSERT_EQ(asked.size(), 8u);
    const std::vector<D::Kind> kinds = {D::Message,  D::Input,  D::OpenFile, D::OpenFiles,
                                        D::SaveFile, D::Folder, D::Font,     D::Message};
    const QStringList titles = {"T", "In", "Open", "Many", "Save", "Dir", "Font", "W"};
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].kind, kinds[i]) << i;
        EXPECT_EQ(asked[i].title, titles[int(i)]) << i;
    }
    EXPECT_EQ(asked[0].text, "body");
    EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
    EXPECT_EQ(asked[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(asked[0].defaultButton, QMessageBox::Cancel);
    EXPECT_TRUE(asked[0].flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_EQ(asked[1].text, "Label");
    EXPECT_EQ(asked[1].echo, QLineEdit::Password);
    EXPECT_EQ(asked[2].dir, "/d");
    EXPECT_EQ(asked[2].filter, "*.txt");
    EXPECT_EQ(asked[5].dir, "/f");
    // The record holds the font the dialog was opened with, not the one given back.
    EXPECT_EQ(asked[6].font.pointSize(), 9);
    EXPECT_EQ(asked[7].icon, QMessageBox::Warning);
    // The warning call names neither icon nor buttons; warning() supplies the warning icon and a
    // single Ok.
    EXPECT_EQ(asked[7].buttons, QMessageBox::Ok);
    EXPECT_EQ(asked[7].text, "careful");
}

// Each function has its own value for a cancelled dialog: no button, an empty text or list, or for
// fonts the initial one.
TEST(QICDMessageBox, CancelledDialogsGiveEmptyAnswers)
{
    messageBoxApp();
    ScriptedDialogs dialogs;  // no answers queued: everything is cancelled
    // Starts as true, so the false expected after getText() must have been written by the call.
    bool ok = true;
    EXPECT_EQ(QICDMessageBox::message(nullptr, "T", "x", QMessageBox::NoIcon, QMessageBox::Ok),
              QMessageBox::NoButton);
    EXPECT_TRUE(QICDMessageBox::getText(nullptr, "In", "L", QLineEdit::Normal, "", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(QICDMessageBox::getOpenFileName(nullptr, "", "", "").isEmpty());
    EXPECT_TRUE(QICDMessageBox::getOpenFileNames(nullptr, "", "", "").isEmpty());
    EXPECT_TRUE(QICDMessageBox::getSaveFileName(nullptr, "", "", "").isEmpty());
    EXPECT_TRUE(QICDMessageBox::getExistingDirectory(nullptr, "", "").isEmpty());
    const QFont initial("DejaVu Sans", 11);
    EXPECT_EQ(QICDMessageBox::getFont(&ok, initial, nullptr, "F"), initial);
    EXPECT_FALSE(ok);
    // Cancelled dialogs are recorded as well, one for each of the seven calls above.
    EXPECT_EQ(dialogs.askedCount(), 7u);

    // A cancelled input keeps no text even when the answer carried some.
    QICDMessageBox::Answer refused;
    // Only the text is filled in; the answer is not marked as accepted, so getText() must drop it.
    refused.text = "ignored";
    dialogs.answer(refused);
    EXPECT_TRUE(QICDMessageBox::getText(nullptr, "In", "L").isEmpty());
}

// While a ScriptedDialogs lives, warnings go to it and the warning function is not called. Once it
// is destroyed at the end of the block, they reach the warning function again.
TEST(QICDMessageBox, WarningFunctionStillTakesWarningsFirstAndHelperRestoresTheSeam)
{
    messageBoxApp();
    int warnings = 0;
    // The lambda refers to a local counter, so the previous function is kept here and put back
    // before the test ends.
    auto before = QICDMessageBox::setWarningFunction(
        [&](QWidget*, const QString&, const QString&) { ++warnings; });
    {
        ScriptedDialogs dialogs;
        QICDMessageBox::warning(nullptr, "W", "to the dialogs");
        EXPECT_EQ(dialogs.askedCount(), 1u);
        EXPECT_EQ(warnings, 0);
    }
    QICDMessageBox::warning(nullptr, "W", "to the warning function");
    EXPECT_EQ(warnings, 1);
    QICDMessageBox::setWarningFunction(before);
    // With the helper gone nothing is installed: a nested helper would see
    // an empty previous function.
    EXPECT_FALSE(QICDMessageBox::setDialogFunction({}));
}
