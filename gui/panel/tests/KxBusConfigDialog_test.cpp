// The bus configuration dialog over real description files in a temporary
// folder: what it shows, what Discard, Close and Apply do to the document and
// the files, and a write that fails.

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileNameCodec.h"
#include "KxBusConfigDialog.h"
#include "PanelTestSupport.h"
#include "ScriptedDialogs.h"

namespace {

const char* const kDescription =
    "<drevik name=\"Bus\" version=\"1\">\n"
    "  <%1>\n"
    "    <A rate=\"100\"/>\n"
    "    <B speed=\"9\">fast</B>\n"
    "    <C mode=\"x\"><D/><E depth=\"5\"/></C>\n"
    "  </%1>\n"
    "  <hilevel/>\n"
    "</drevik>\n";

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What a group box shows: its title, then "name=value" per form row, a child
// group as "[title]".
QStringList rowsOf(QGroupBox* group)
{
    QStringList rows{group->title()};
    auto* form = qobject_cast<QFormLayout*>(group->layout());
    for (int r = 0; r < form->rowCount(); ++r) {
        QLayoutItem* field = form->itemAt(r, QFormLayout::FieldRole);
        QLayoutItem* label = form->itemAt(r, QFormLayout::LabelRole);
        if (QLayoutItem* spanning = form->itemAt(r, QFormLayout::SpanningRole)) {
            auto* child = qobject_cast<QGroupBox*>(spanning->widget());
            rows << "[" + child->title() + "]";
            continue;
        }
        const QString name = qobject_cast<QLabel*>(label->widget())->text();
        if (auto* edit = qobject_cast<QLineEdit*>(field->widget()))
            rows << name + "=" + edit->text();
        else
            rows << name + ":" + qobject_cast<QLabel*>(field->widget())->text();
    }
    return rows;
}

struct Dialog : ::testing::Test {
    Dialog() : app(paneltest::app()) {}

    void write(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // A fresh dialog over `text`, shown.
    void open(const QByteArray& text)
    {
        write(file, text);
        dialog = std::make_unique<KxBusConfigDialog>("Bus", nullptr);
        dialog->onSetXMLFile(QFile::encodeName(file).toStdString());  // as the bus object holds it
        dialog->show();
    }

    // The top-level groups from top to bottom.
    QList<QGroupBox*> groups()
    {
        QList<QGroupBox*> found;
        auto* items = dialog->findChild<QWidget*>("scrollAreaWidgetItems");
        for (int i = 0; i < items->layout()->count(); ++i)
            if (auto* g = qobject_cast<QGroupBox*>(items->layout()->itemAt(i)->widget()))
                found << g;
        return found;
    }

    QLineEdit* editor(const QString& group)
    {
        for (QGroupBox* g : dialog->findChildren<QGroupBox*>())
            if (g->title() == group)
                return g->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        return nullptr;
    }

    QPushButton* button(QDialogButtonBox::StandardButton which)
    {
        return dialog->findChild<QDialogButtonBox*>("buttonBox")->button(which);
    }

    // Types `text` over the editor of attribute `row` (in attribute order)
    // of the group titled `group`, and applies it answering Yes. False when
    // there is no such editor.
    bool applyEdit(const QString& group, int row, const QString& text)
    {
        QLineEdit* edit = nullptr;
        for (QGroupBox* g : dialog->findChildren<QGroupBox*>())
            if (g->title() == group)
                edit = g->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly).value(row);
        if (edit == nullptr)
            return false;
        edit->selectAll();
        edit->insert(text);  // as typed
        dialogs.answerButton(QMessageBox::Yes);
        button(QDialogButtonBox::Apply)->click();
        return true;
    }

    QApplication& app;
    QTemporaryDir tmp;
    QString file = tmp.filePath("bus.xml");
    std::unique_ptr<KxBusConfigDialog> dialog;
    ScriptedDialogs dialogs;
};

TEST_F(Dialog, ShowsGroupsInReverseOrderWithValueRowsAndEditors)
{
    for (const char* word : {"lowlevel", "LOWLEVEL", "LowLevel"}) {
        SCOPED_TRACE(word);
        open(QString::fromLatin1(kDescription).arg(word).toUtf8());
        const QList<QGroupBox*> shown = groups();
        ASSERT_EQ(shown.size(), 3);
        EXPECT_EQ(rowsOf(shown[0]), (QStringList{"C", "mode=x", "[D]", "[E]"}));
        EXPECT_EQ(rowsOf(shown[1]), (QStringList{"B", "<value>:fast", "speed=9"}));
        EXPECT_EQ(rowsOf(shown[2]), (QStringList{"A", "rate=100"}));
        EXPECT_EQ(rowsOf(shown[0]->findChildren<QGroupBox*>()[1]), (QStringList{"E", "depth=5"}));
        EXPECT_EQ(dialog->windowTitle(), "Bus Bus Configuration");
        // Only Close is active until the first edit.
        EXPECT_FALSE(button(QDialogButtonBox::Apply)->isEnabled());
        EXPECT_FALSE(button(QDialogButtonBox::Discard)->isEnabled());
        EXPECT_TRUE(button(QDialogButtonBox::Close)->isEnabled());
        EXPECT_EQ(dialogs.askedCount(), 0u);
    }
    // A second showing rebuilds the display rather than adding to it.
    dialog->hide();
    dialog->show();
    EXPECT_EQ(groups().size(), 3);
}

// Text between elements stops the walk there; the display is still built.
TEST_F(Dialog, MixedContentEnds)
{
    open("<d><lowlevel><A/>loose<B/></lowlevel></d>");
    EXPECT_EQ(groups().size(), 1);
    open("<d><lowlevel><A k=\"1\">x<B/>y<C/></A></lowlevel></d>");
    ASSERT_EQ(groups().size(), 1);
    EXPECT_EQ(rowsOf(groups()[0]), (QStringList{"A", "<value>:x", "k=1"}));
    open("<d><nothing/></d>");
    EXPECT_EQ(groups().size(), 0);
}

TEST_F(Dialog, DiscardAndCloseDropEdits)
{
    for (auto which : {QDialogButtonBox::Discard, QDialogButtonBox::Close}) {
        const QByteArray original = QString::fromLatin1(kDescription).arg("lowlevel").toUtf8();
        open(original);
        QTest::keyClicks(editor("A"), "99");
        EXPECT_TRUE(button(QDialogButtonBox::Apply)->isEnabled());
        button(which)->click();
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(button(QDialogButtonBox::Apply)->isEnabled() && which == QDialogButtonBox::Discard);
        if (which == QDialogButtonBox::Discard) {
            EXPECT_EQ(editor("A")->text(), "100");
        }
        dialog->show();
        EXPECT_EQ(editor("A")->text(), "100");
        EXPECT_EQ(readAll(file), original);
        EXPECT_EQ(dialog->getXMLfile(), "");
    }
}

TEST_F(Dialog, ApplyWritesTheDescriptionOrTheTempFile)
{
    struct Case {
        QMessageBox::StandardButton answer;
        const char* suffix;
    };
    for (const Case c : {Case{QMessageBox::Yes, ""}, Case{QMessageBox::No, ".temp"}}) {
        SCOPED_TRACE(c.suffix);
        const QByteArray original = QString::fromLatin1(kDescription).arg("lowlevel").toUtf8();
        QFile::remove(file + ".temp");
        open(original);
        editor("E")->selectAll();
        editor("E")->insert(QString::fromUtf8("\xc3\xa9t\xc3\xa9"));  // as typed, not ASCII
        dialogs.answerButton(c.answer);
        button(QDialogButtonBox::Apply)->click();

        const QString target = file + c.suffix;
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->getXMLfile(), target.toStdString());
        // The file as it was, with only the edited value changed.
        QByteArray expected = original;
        expected.replace("<E depth=\"5\"/>", "<E depth=\"\xc3\xa9t\xc3\xa9\"/>");
        EXPECT_EQ(readAll(target), expected);
        if (*c.suffix) {
            EXPECT_EQ(readAll(file), original);
        }
        EXPECT_FALSE(button(QDialogButtonBox::Apply)->isEnabled());

        const auto asked = dialogs.asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().title, "Save Changes");
        EXPECT_EQ(asked.back().text, "Would you like to save changes permanently?");
        EXPECT_EQ(asked.back().buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(asked.back().defaultButton, QMessageBox::No);

        // The written file reads back with the edit.
        KxBusConfigDialog again("Bus", nullptr);
        again.onSetXMLFile(target.toStdString());
        again.show();
        dialog.reset();
        EXPECT_EQ(again.findChildren<QGroupBox*>().size(), 5);
        EXPECT_EQ(dialogs.askedCount(), asked.size());
    }
}

// A description whose name is not UTF-8 is written under that name, the
// ".temp" copy beside it too, not under the name's U+FFFD rendering, where a
// decoy stays as it was.
TEST_F(Dialog, ApplyWritesTheDescriptionByTheBytesOfItsName)
{
    FileNameCodec::install();  // as the program's application object does
    const QByteArray name = QFile::encodeName(tmp.path()) + "/d\xe9bus.xml";
    file = QFile::decodeName(name);
    const QByteArray original = QString::fromLatin1(kDescription).arg("lowlevel").toUtf8();
    const QString decoy = tmp.filePath(QString::fromUtf8("d\xef\xbf\xbd" "bus.xml"));
    write(decoy, "decoy");
    write(decoy + ".temp", "decoy");
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "permanently" : "the .temp copy");
        open(original);
        editor("E")->selectAll();
        editor("E")->insert("7");
        dialogs.answerButton(answer);
        button(QDialogButtonBox::Apply)->click();

        const QByteArray target = name + (answer == QMessageBox::Yes ? "" : ".temp");
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->getXMLfile(), target.toStdString());
        QByteArray expected = original;
        expected.replace("<E depth=\"5\"/>", "<E depth=\"7\"/>");
        EXPECT_EQ(readAll(QFile::decodeName(target)), expected);
        EXPECT_EQ(readAll(decoy), "decoy");
        EXPECT_EQ(readAll(decoy + ".temp"), "decoy");
    }
}

// Writing in place would have cut the description short; it stays as it was,
// the user is told, and the dialog stays open.
TEST_F(Dialog, AFailedWriteLeavesTheFileAndIsNotAccepted)
{
    for (auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        const QByteArray original = QString::fromLatin1(kDescription).arg("lowlevel").toUtf8();
        open(original);
        QTest::keyClicks(editor("A"), "1234567890");
        dialogs.answerButton(answer);
        const std::size_t before = dialogs.askedCount();

        // Files of this process may not grow past 64 bytes while Apply runs.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        button(QDialogButtonBox::Apply)->click();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

        const QString target = answer == QMessageBox::Yes ? file : file + ".temp";
        EXPECT_EQ(readAll(file), original);
        EXPECT_FALSE(QFile::exists(file + ".temp"));
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->getXMLfile(), "");
        const auto asked = dialogs.asked();
        ASSERT_EQ(asked.size(), before + 2);  // the question, then the failure
        EXPECT_EQ(asked.back().icon, QMessageBox::Critical);
        EXPECT_EQ(asked.back().title, "Save Changes");
        EXPECT_EQ(asked.back().text, "Unable to save " + target + "\nFile too large");
        EXPECT_EQ(asked.back().buttons, QMessageBox::Ok);
    }
}

TEST_F(Dialog, AFileThatDoesNotParseIsReported)
{
    open("<d><lowlevel><A></d>");
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
    EXPECT_EQ(asked[0].title, "Error parsing XML");
    EXPECT_TRUE(asked[0].text.startsWith("Parse error:" + file + "\n")) << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].buttons, QMessageBox::Ok);
}

// Each box tells of its own read: a missing file after a failed one names
// the missing file and why, never the earlier file's parse error. Nothing
// is written over a file that was not read.
TEST_F(Dialog, AMissingFileAfterAFailedOneNamesItself)
{
    open("<d><lowlevel><A></d>");
    const QString missing = tmp.filePath("missing.xml");
    dialog->onSetXMLFile(missing.toStdString());
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].text.startsWith("Parse error:" + file + "\n")) << asked[0].text.toStdString();
    EXPECT_EQ(asked[1].title, "Error parsing XML");
    EXPECT_EQ(asked[1].icon, QMessageBox::Critical);
    EXPECT_EQ(asked[1].text, "Parse error:" + missing + "\nUnable to read the file: No such file or directory");
    EXPECT_EQ(asked[1].buttons, QMessageBox::Ok);

    // After a failed read the dialog still shows what the parser holds (the
    // last description read), but Apply writes none of it under the name
    // that could not be read.
    open("<d><lowlevel><A k=\"1\"/></lowlevel></d>");
    dialog->onSetXMLFile(missing.toStdString());
    dialog->hide();
    dialog->show();
    ASSERT_NE(editor("A"), nullptr);
    QTest::keyClicks(editor("A"), "2");
    dialogs.answerButton(QMessageBox::Yes);
    button(QDialogButtonBox::Apply)->click();
    EXPECT_EQ(dialogs.asked().back().text, "Unable to save " + missing + "\nthe file was not read");
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(missing));
}

// A description as people write it: a declaration with its own spelling,
// comments, a character reference, single quotes, spaces around "=" and an
// indentation of its own. Apply changes the edited value and nothing else;
// a value with markup characters or the quote in it is written so the file
// reads back to what was typed.
TEST_F(Dialog, ApplyChangesOnlyTheEditedValueByteForByte)
{
    const QByteArray original =
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n"
        "<!-- bench A: keep this comment -->\r\n"
        "<drevik name=\"Bus\" version=\"1\">\r\n"
        "\t<lowlevel>\r\n"
        "\t\t<!-- serial line -->\r\n"
        "\t\t<line port = 'ttyS0'   rate=\"9600\" unit=\"&#176;C\"/>\r\n"
        "\t\t<timing gap=\"5\"><![CDATA[raw]]></timing>\r\n"
        "\t</lowlevel>\r\n"
        "\t<hilevel/>\r\n"
        "</drevik>\r\n";
    struct Row {
        const char* group;
        int row;  // editor in the group, in attribute order
        QString typed;
        QByteArray before, after;
    };
    const Row rows[] = {
        {"line", 1, "19200", "rate=\"9600\"", "rate=\"19200\""},
        {"line", 0, "a<b&'c\"d", "port = 'ttyS0'", "port = 'a&lt;b&amp;&apos;c\"d'"},
        {"timing", 0, QString::fromUtf8("\xc3\xa9"), "gap=\"5\"", "gap=\"\xc3\xa9\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.before.toStdString());
        open(original);
        ASSERT_TRUE(applyEdit(r.group, r.row, r.typed));
        ASSERT_EQ(dialog->result(), QDialog::Accepted);

        QByteArray expected = original;
        expected.replace(r.before, r.after);
        EXPECT_EQ(readAll(file), expected);

        // Read back, the value is what was typed.
        KxBusConfigDialog again("Bus", nullptr);
        again.onSetXMLFile(file.toStdString());
        again.show();
        QStringList values;
        for (QLineEdit* e : again.findChildren<QLineEdit*>())
            values << e->text();
        EXPECT_TRUE(values.contains(r.typed)) << values.join("|").toStdString();
    }

    // Two Applies in one run: both values stay applied in the file.
    open(original);
    for (const Row& r : {rows[0], rows[2]}) {
        dialog->show();
        ASSERT_TRUE(applyEdit(r.group, r.row, r.typed));
    }
    QByteArray both = original;
    both.replace(rows[0].before, rows[0].after).replace(rows[2].before, rows[2].after);
    EXPECT_EQ(readAll(file), both);
    EXPECT_EQ(dialogs.askedCount(), 5u) << "no box but the questions";
}

// The value of attribute `name` of the first element `element` as a standard
// reader reads the file (in the encoding it declares); "<error: ...>" when
// the file does not read.
QString readBack(const QByteArray& file, const QString& element, const QString& name)
{
    QXmlStreamReader reader(file);
    QString value = "<none>";
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element &&
            value == "<none>")
            value = reader.attributes().value(name).toString();
    }
    return reader.hasError() ? "<error: " + reader.errorString() + ">" : value;
}

// Values beyond ASCII, as files hold them: in UTF-8 or Latin-1 bytes, or as
// character references. The editor shows what a reader of the file reads;
// Apply writes the typed text in the file's encoding (references for what
// the encoding cannot hold) and changes no other byte.
TEST_F(Dialog, ValuesAreShownAndWrittenInTheFilesEncoding)
{
    const QString e = QString::fromUtf8("\xc3\xa9");       // é
    const QString euro = QString::fromUtf8("\xe2\x82\xac");  // €
    const QString omega = QString::fromUtf8("\xce\xa9");     // Ω
    struct Row {
        const char* title;
        QByteArray declaration;  // before the root element
        QByteArray value;        // the unit attribute's bytes in the file
        QString shown;
        QString typed;           // replaces the whole value
        QByteArray written;      // the unit attribute's bytes afterwards
    };
    const Row rows[] = {
        {"UTF-8 without declaration, references", "", "&#233;t&#xE9;", e + "t" + e, e + "t" + e + "X",
         "\xc3\xa9t\xc3\xa9X"},
        {"UTF-8 declared, bytes and a reference", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
         "\xc2\xb0" "C &#x20AC;", QString::fromUtf8("\xc2\xb0") + "C " + euro, euro + omega + " a<b&\"c",
         "\xe2\x82\xac\xce\xa9 a&lt;b&amp;&quot;c"},
        {"Latin-1 text", "<?xml version='1.0' encoding='ISO-8859-1'?>\n", "\xb0" "C", QString::fromUtf8("\xc2\xb0") + "C",
         QString::fromUtf8("\xc2\xb0") + "CX " + e + euro, "\xb0" "CX \xe9&#8364;"},
        {"Latin-1 file, ASCII value", "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n", "ms", "ms",
         QString::fromUtf8("\xc2\xb5s ") + omega, "\xb5s &#937;"},
        {"Latin-1 references", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "&#8364;&amp;&#10;", euro + "&\n",
         euro + "&" + e, "&#8364;&amp;\xe9"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        const QByteArray original = r.declaration + "<drevik name=\"Bus\" version=\"1\">\n  <lowlevel>\n"
                                    "    <line port=\"caf\xc3\xa9\" unit=\"" + r.value + "\" rate='9600'/>\n"
                                    "  </lowlevel>\n  <hilevel/>\n</drevik>\n";
        open(original);
        QLineEdit* unit = editor("line") ? editor("line")->parentWidget()->findChildren<QLineEdit*>().value(1)
                                         : nullptr;
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->text(), r.shown);
        EXPECT_EQ(r.shown, readBack(original, "line", "unit")) << "the reader's value";

        ASSERT_TRUE(applyEdit("line", 1, r.typed));
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
        const QByteArray saved = readAll(file);
        QByteArray expected = original;
        expected.replace("unit=\"" + r.value + "\"", "unit=\"" + r.written + "\"");
        EXPECT_EQ(saved, expected);
        EXPECT_EQ(readBack(saved, "line", "unit"), r.typed);

        KxBusConfigDialog again("Bus", nullptr);
        again.onSetXMLFile(file.toStdString());
        again.show();
        QStringList values;
        for (QLineEdit* edit : again.findChildren<QLineEdit*>())
            values << edit->text();
        EXPECT_TRUE(values.contains(r.typed)) << values.join("|").toStdString();
    }

    // An encoding Qt does not know: an edit goes in as ASCII and references,
    // which every encoding of that family reads alike.
    const QByteArray unknown = "<?xml version=\"1.0\" encoding=\"x-bench-private\"?>\n<drevik name=\"Bus\" "
                               "version=\"1\">\n  <lowlevel>\n    <line unit=\"C\"/>\n  </lowlevel>\n</drevik>\n";
    open(unknown);
    ASSERT_EQ(editor("line")->text(), "C");
    ASSERT_TRUE(applyEdit("line", 0, e + "C<"));
    EXPECT_EQ(readAll(file), QByteArray(unknown).replace("unit=\"C\"", "unit=\"&#233;C&lt;\""));
}

}  // namespace

// Apply on a description with a second hard link, a mode of its own, an
// extended attribute and (as root) another owner: the file itself gets the
// new text, so every name of it reads the edit, and it keeps its mode,
// attribute and owner.
TEST_F(Dialog, ApplyKeepsTheFilesLinksModeAttributesAndOwner)
{
    const QByteArray original = QString::fromLatin1(kDescription).arg("lowlevel").toUtf8();
    write(file, original);
    const QByteArray name = QFile::encodeName(file);
    const QString other = tmp.filePath("bus-link.xml");
    ASSERT_EQ(::link(name.constData(), QFile::encodeName(other).constData()), 0);
    ASSERT_EQ(::chmod(name.constData(), 0640), 0);
    const bool attribute = ::setxattr(name.constData(), "user.kept", "yes", 3, 0) == 0;
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(name.constData(), 4321, 4322), 0);
    struct stat before;
    ASSERT_EQ(::stat(name.constData(), &before), 0);

    dialog = std::make_unique<KxBusConfigDialog>("Bus", nullptr);
    dialog->onSetXMLFile(file.toStdString());
    dialog->show();
    ASSERT_TRUE(applyEdit("E", 0, "7"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    QByteArray expected = original;
    expected.replace("<E depth=\"5\"/>", "<E depth=\"7\"/>");
    EXPECT_EQ(readAll(file), expected);
    EXPECT_EQ(readAll(other), expected);
    struct stat after;
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (attribute) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(name.constData(), "user.kept", value, sizeof value), 3);
        EXPECT_STREQ(value, "yes");
    }
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "nothing stays beside it";
}
