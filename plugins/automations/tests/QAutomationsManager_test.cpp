// The automation manager: its table of records, the dialog's selection path
// and commands, and the automations file.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTimer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>

#include "AutomationTestSupport.h"
#include "AutomationsDocument.h"
#include "EngineBench.h"
#include "FileHold.h"
#include "FileKeeper.h"
#include "ICDUiLoopObject.h"
#include "QAutoIncrementObject.h"
#include "QAutomationProxy.h"
#include "QAutomationsItemDelegate.h"
#include "QAutomationsManager.h"
#include "Ui_QAutomationsManager.h"
#include "WaitFor.h"
#include "support/NoSpaceLeft.h"
#include "support/ScriptedDialogs.h"
#include "support/WritersKeptOff.h"

namespace {

using namespace autotest;

// What the automations of kind "Journal" were asked to do, in order.
std::vector<std::string> journal;

class JournalAutomation : public FakeAutomation {
public:
    using FakeAutomation::FakeAutomation;
    void onAccepted() override
    {
        journal.push_back("apply");
        FakeAutomation::onAccepted();
    }
    void onExecute() override
    {
        journal.push_back("run");
        ++executions;
    }
};

class JournalProducer : public AutomationProducer {
public:
    JournalProducer() : AutomationProducer("Journal") {}
    bool isDecorator() override { return false; }
    bool isValid(ICDMessage* message, QString field) override
    {
        return message != nullptr && (field.isEmpty() || message->findMessageField(field.toStdString()));
    }
    QAutomationObject* make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field, QWidget*) override
    {
        return new JournalAutomation("Journal", true, message, field);
    }
};
// Offered from the first test of this file on, and to no other test program
// the file is built into.
void offerJournal()
{
    static JournalProducer producer;
}

const QString kTitle = "Automation Manager";

// One record on interface Kinds, message Tx, of an automations file in the
// layout a save writes, and what its reading tells of it.
struct KindsRecord {
    const char *field, *type;
    // The children of its Attributes element: an Attribute element of that
    // Name and text, or, where the Name is null, the text as it is.
    std::vector<std::pair<const char*, const char*>> attributes;
    std::vector<std::string> told;  // after "Automation record <n> (<target>) of <file>: "
    const char* enabled = "false";
    const char* before = "";  // what the kind itself says as it reads the record
    const char* more = "";    // more of its start tag, after its enabled attribute
    const char* tail = "";    // its lines after its Attributes element
    const char* message = "Tx";
};

// The file of these records, as a save writes it, and the lines its reading
// (of the file `file`) tells.
std::pair<QByteArray, std::string> kindsFile(const std::vector<KindsRecord>& records, const std::string& file)
{
    QByteArray text = QByteArray(AutomationsDocument::DECLARATION) + "\n<ICDObjects>\n";
    std::string told;
    int ordinal = 0;
    for (const KindsRecord& r : records) {
        ++ordinal;
        text += QByteArray("\t<ICDObject enabled=\"") + r.enabled + "\"" + r.more + " field=\"" + r.field +
                "\" drevik=\"Kinds\" message=\"" + r.message + "\" type=\"" + r.type + "\">\n\t\t<Attributes>\n";
        for (const auto& [name, value] : r.attributes)
            text += name == nullptr ? QByteArray("\t\t\t") + value + "\n"
                                    : QByteArray("\t\t\t<Attribute Name=\"") + name + "\">" + value + "</Attribute>\n";
        text += QByteArray("\t\t</Attributes>\n") + r.tail + "\t</ICDObject>\n";
        const std::string target = std::string(r.type) + " on Kinds/" + r.message +
                                   (*r.field != '\0' ? std::string("/") + r.field : std::string());
        told += r.before;
        for (const std::string& line : r.told)
            told += "Automation record " + std::to_string(ordinal) + " (" + target + ") of " + file + ": " + line +
                    "\n";
    }
    text += "</ICDObjects>\n\n";
    return {text, told};
}


// Sets the Clock cycles of the record at `row` in its automation's dialog,
// and applies it.
void setClockCycles(QAutomationsManager* manager, int row, int cycles)
{
    QSpinBox* box = nullptr;
    for (const QAutomationObject::Attribute& attribute : manager->recordAt(row, 3)->_automation->attributes())
        if (attribute.label == "Clock cycles")
            box = qobject_cast<QSpinBox*>(attribute.widget);
    ASSERT_NE(box, nullptr);
    box->setValue(cycles);
    manager->apply();
}

class Manager : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();
        offerJournal();
        journal.clear();
        ASSERT_TRUE(tmp.isValid());
        app().setProperty("INI", QVariant());
    }
    void TearDown() override
    {
        mgr.reset();
        app().setProperty("INI", QVariant());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Drevik* handler() { return iface().handler.get(); }
    QAutomationsManager* make()
    {
        mgr = std::make_unique<QAutomationsManager>(QList<Drevik*>{handler()});
        return mgr.get();
    }
    // A row for a record on `m`/`f`; with a kind, the record gets an
    // automation of it, enabled or not.
    QAutomationProxy* addRow(const char* m, const char* f, const char* kind = nullptr, bool enabled = true)
    {
        auto* record = new QAutomationProxy(handler(), message(m), f, mgr.get());
        if (kind != nullptr) {
            EXPECT_TRUE(record->setAutomationType(kind)) << kind;
            record->setEnable(enabled);
        }
        mgr->insertTableRow(handler(), message(m), f, record);
        return record;
    }
    int mask() const
    {
        Ui_QAutomationsManager* ui = mgr->ui();
        return (ui->actionConfigure->isEnabled() ? 1 : 0) | (ui->actionRemove->isEnabled() ? 2 : 0) |
               (ui->actionClear->isEnabled() ? 4 : 0);
    }
    QString cell(int row, int column) const { return mgr->model()->index(row, column).data().toString(); }
    FakeAutomation* automationOf(QAutomationProxy* record) { return static_cast<FakeAutomation*>(record->_automation); }
    QString path(const QString& name) const { return tmp.filePath(name); }
    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void writeFile(const QString& file, const QByteArray& text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Publishes a session INI file as the main program does.
    QSettings* useIni(const QString& file)
    {
        settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
        app().setProperty("INI", QVariant::fromValue(settings.get()));
        return settings.get();
    }

    // A manager on `kinds` reads the session's automations file; what it
    // tells is not looked at.
    bool readQuietly(Drevik* kinds)
    {
        mgr = std::make_unique<QAutomationsManager>(QList<Drevik*>{kinds});
        ::testing::internal::CaptureStderr();
        bool read = false;
        stdoutOf([&] { read = mgr->read(); });
        ::testing::internal::GetCapturedStderr();
        return read;
    }
    bool saveQuietly()
    {
        bool written = false;
        stdoutOf([&] { written = mgr->write(); });
        return written;
    }

    // The session's automations file holds these records of `kinds` (the
    // interface of kinds.xml): twice, a run reads it, telling what it tells
    // once, then applies, runs and saves it twice, telling nothing more,
    // and the file is as it was, byte for byte.
    void readToldAndSavedAsWritten(Drevik* kinds, const std::vector<KindsRecord>& records)
    {
        const auto [text, expected] = kindsFile(records, path("auto.xml").toStdString());
        writeFile(path("auto.xml"), text);
        useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            mgr = std::make_unique<QAutomationsManager>(QList<Drevik*>{kinds});
            ::testing::internal::CaptureStderr();
            bool read = false;
            stdoutOf([&] { read = mgr->read(); });
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
            EXPECT_TRUE(read);
            EXPECT_EQ(mgr->model()->rowCount(), static_cast<int>(records.size()));
            mgr->onChanges();
            ::testing::internal::CaptureStderr();
            stdoutOf([&] {
                mgr->apply();
                mgr->run();
                EXPECT_TRUE(mgr->write());
                EXPECT_TRUE(mgr->write());
            });
            const std::string later = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(later.find("Automation"), std::string::npos) << later;
            EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());
            mgr.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QTemporaryDir tmp;
    ScriptedDialogs dialogs;  // every question of the manager is answered here
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QAutomationsManager> mgr;
};

// ---- the table

TEST_F(Manager, TableHoldsRecordsAndActiveRows)
{
    make();
    EXPECT_EQ(mgr->windowTitle(), kTitle);
    EXPECT_EQ(mask(), 0);
    QAutomationProxy* r0 = addRow("Tx", "level", "Counter", true);
    EXPECT_EQ(mask(), 6);
    QAutomationProxy* r1 = addRow("Tx", "");
    QAutomationProxy* r2 = addRow("Report", "level", "Counter", false);

    struct Row {
        QAutomationProxy* record;
        const char* texts[5];
        bool active;
    };
    const Row rows[] = {{r0, {"Bench", "Tx", "level", "Counter", "Enabled"}, true},
                        {r1, {"Bench", "Tx", "", "<select>", "Disabled"}, false},
                        {r2, {"Bench", "Report", "level", "Counter", "Disabled"}, false}};
    ASSERT_EQ(mgr->model()->rowCount(), 3);
    const QStringList headers = {"Interface", "Message", "Field", "Automation", "Enabled"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(mgr->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(cell(r, c), rows[r].texts[c]) << r << "," << c;
        for (int c = 0; c < 3; ++c)
            EXPECT_FALSE(mgr->model()->index(r, c).data(Qt::UserRole).isValid());
        const QVariant stored = mgr->model()->index(r, 3).data(Qt::UserRole);
        EXPECT_STREQ(stored.typeName(), "QAutomationProxy*");
        EXPECT_EQ(mgr->recordAt(r, 3), rows[r].record);
        EXPECT_EQ(mgr->recordAt(r, 4), rows[r].active ? rows[r].record : nullptr) << r;
    }

    // Clicking a row: Configure only with an automation.
    mgr->onSelectAutomation(mgr->model()->index(1, 0));
    EXPECT_EQ(mgr->current(), r1);
    EXPECT_EQ(mask(), 6);
    mgr->onSelectAutomation(mgr->model()->index(0, 2));
    EXPECT_EQ(mgr->current(), r0);
    EXPECT_EQ(mask(), 7);
    mgr->onSelectAutomation(QModelIndex());
    EXPECT_EQ(mgr->current(), nullptr);
    // A record announcing a change: every action on.
    mgr->actionsEnable(0);
    emit r1->automationChanged();
    EXPECT_EQ(mask(), 7);

    // remove(row): only existing rows; the rows behind move up and keep
    // their records; the current record survives another row's removal.
    mgr->onSelectAutomation(mgr->model()->index(0, 0));
    for (int bad : {-1, 3})
        EXPECT_FALSE(mgr->remove(bad)) << bad;
    EXPECT_EQ(mgr->model()->rowCount(), 3);
    EXPECT_TRUE(mgr->remove(1));
    EXPECT_EQ(mask(), 4);
    ASSERT_EQ(mgr->model()->rowCount(), 2);
    EXPECT_EQ(cell(1, 1), "Report");
    EXPECT_EQ(mgr->recordAt(0, 3), r0);
    EXPECT_EQ(mgr->recordAt(1, 3), r2);
    EXPECT_EQ(mgr->current(), r0);
    EXPECT_TRUE(mgr->remove(0));
    EXPECT_EQ(mgr->current(), nullptr);
    EXPECT_TRUE(mgr->remove(0));
    EXPECT_EQ(mgr->model()->rowCount(), 0);
    EXPECT_EQ(mask(), 0);
}

TEST_F(Manager, RemovingARowForgetsEveryKindItsRecordChose)
{
    make();
    QAutomationProxy* record = addRow("TxPeriodic", "level", "Counter");
    ASSERT_TRUE(record->setAutomationType("AutoIncrement"));  // Counter is kept, both applied
    EXPECT_FALSE(AutomationFactory::getInstance()->availlables(message("TxPeriodic"), "level").contains("Counter"));
    EXPECT_TRUE(mgr->remove(0));
    const QList<QString> offer = AutomationFactory::getInstance()->availlables(message("TxPeriodic"), "level");
    EXPECT_TRUE(offer.contains("Counter"));
    EXPECT_TRUE(offer.contains("AutoIncrement"));
}

TEST_F(Manager, TitleMarksPendingChangesOnce)
{
    make();
    EXPECT_FALSE(mgr->pendingChanges());
    addRow("Tx", "level", "Counter");
    EXPECT_TRUE(mgr->pendingChanges());
    EXPECT_EQ(mgr->windowTitle(), kTitle + "*");
    addRow("Tx", "speed", "Counter");
    mgr->onChanges();
    EXPECT_EQ(mgr->windowTitle(), kTitle + "*");
    dialogs.answerText(path("saved.xml"));
    ASSERT_TRUE(mgr->write());
    EXPECT_FALSE(mgr->pendingChanges());
    EXPECT_FALSE(mgr->windowTitle().endsWith("*")) << mgr->windowTitle().toStdString();
    mgr->onChanges();
    EXPECT_TRUE(mgr->windowTitle().endsWith("*"));
    EXPECT_FALSE(mgr->windowTitle().endsWith("**"));
}

TEST_F(Manager, RunAndApplyTakeActiveRowsOnly)
{
    make();
    mgr->run();
    mgr->apply();  // an empty table: nothing
    QAutomationProxy* active = addRow("Tx", "level", "Counter", true);
    QAutomationProxy* inactive = addRow("Tx", "speed", "Counter", false);
    automationOf(active)->edit(0)->setText("5");
    automationOf(inactive)->edit(0)->setText("6");
    mgr->apply();
    EXPECT_EQ(automationOf(active)->accepted, (QStringList{"5", ""}));
    EXPECT_TRUE(automationOf(inactive)->accepted.isEmpty());
    mgr->run();
    EXPECT_EQ(automationOf(active)->executions, 1);
    EXPECT_EQ(automationOf(inactive)->executions, 0);
}

// ---- the dialog

TEST_F(Manager, PickersListInterfacesMessagesAndFields)
{
    make();
    Ui_QAutomationsManager* ui = mgr->ui();
    ASSERT_EQ(ui->interfaces_cb->count(), 2);
    EXPECT_EQ(ui->interfaces_cb->currentText(), "<select>");
    EXPECT_EQ(ui->messages_cb->count(), 0);

    ui->interfaces_cb->setCurrentIndex(1);
    QStringList messages;
    for (int i = 0; i < ui->messages_cb->count(); ++i)
        messages << ui->messages_cb->itemText(i);
    QStringList inTableOrder;
    for (const std::string& name : iface().messageNames())
        inTableOrder << QString::fromStdString(name);
    EXPECT_EQ(messages, inTableOrder);
    EXPECT_EQ(ui->messages_cb->currentIndex(), 0);
    ui->messages_cb->setCurrentText("Tx");
    QStringList fields;
    for (int i = 0; i < ui->field_lw->count(); ++i)
        fields << ui->field_lw->item(i)->text();
    EXPECT_EQ(fields, (QStringList{"<message>", "fine", "flag", "label", "level", "real", "spare1", "spare2", "spare3",
                                   "speed", "wide", "word"}));
    ui->messages_cb->setCurrentText("Report");
    EXPECT_EQ(ui->field_lw->count(), 2);

    ui->interfaces_cb->setCurrentIndex(0);  // "<select>"
    EXPECT_EQ(ui->messages_cb->count(), 0);
    EXPECT_EQ(ui->field_lw->count(), 0);
}

TEST_F(Manager, DoubleClickedFieldsMakeRowsOrWarn)
{
    make();
    Ui_QAutomationsManager* ui = mgr->ui();
    ui->interfaces_cb->setCurrentIndex(1);
    ui->messages_cb->setCurrentText("Tx");
    auto doubleClick = [&](const QString& text) {
        const auto items = ui->field_lw->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        mgr->onSelectField(ui->field_lw->model()->index(ui->field_lw->row(items[0]), 0));
    };
    doubleClick("<message>");
    ASSERT_EQ(mgr->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, 2), "");
    EXPECT_EQ(cell(0, 3), "<select>");
    EXPECT_EQ(cell(0, 4), "Disabled");
    EXPECT_EQ(mask(), 6);
    EXPECT_EQ(mgr->recordAt(0, 3)->_field, "");

    // Once an engine kind and every decorator are on "label", nothing is left.
    addRow("Tx", "label", "Counter");
    for (const char* decorator : {"Buzzer", "Marker", "WidgetSelector"})
        addRow("Tx", "label", decorator);
    doubleClick("label");
    EXPECT_EQ(mgr->model()->rowCount(), 5);
    ASSERT_EQ(dialogs.askedCount(), 1u);
    EXPECT_EQ(dialogs.asked()[0].title, "Warning");
    EXPECT_EQ(dialogs.asked()[0].text, "No automations availlable for field 'label'");
    mgr->onSelectField(QModelIndex());
    EXPECT_EQ(mgr->model()->rowCount(), 5);
}

TEST_F(Manager, CellEditorsChooseKindsAndStates)
{
    make();
    QAutomationProxy* record = addRow("Tx", "");
    QAutomationsItemDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;
    QStandardItemModel* model = mgr->model();
    auto editorFor = [&](int row, int column) {
        return qobject_cast<QComboBox*>(delegate.createEditor(&parent, option, model->index(row, column)));
    };
    for (int column : {0, 1, 2, 4})
        EXPECT_EQ(editorFor(0, column), nullptr) << column;  // the Enabled cell of an inactive row too

    QComboBox* kinds = editorFor(0, 3);
    ASSERT_NE(kinds, nullptr);
    QStringList items;
    for (int i = 0; i < kinds->count(); ++i)
        items << kinds->itemText(i);
    EXPECT_EQ(items, QStringList(record->_availables.begin(), record->_availables.end()));
    delegate.setEditorData(kinds, model->index(0, 3));
    EXPECT_EQ(kinds->currentIndex(), -1);  // "<select>" is none of them

    // A kind whose producer declines: the cell shows it, the row stays inactive.
    kinds->setCurrentText("Decline");
    delegate.setModelData(kinds, model, model->index(0, 3));
    EXPECT_EQ(cell(0, 3), "Decline");
    EXPECT_EQ(mgr->recordAt(0, 4), nullptr);

    kinds->setCurrentText("Journal");
    delegate.setModelData(kinds, model, model->index(0, 3));
    EXPECT_EQ(cell(0, 3), "Journal");
    EXPECT_EQ(mgr->recordAt(0, 4), record);
    EXPECT_EQ(cell(0, 4), "Disabled");
    EXPECT_EQ(record->automationType(), "Journal");

    QComboBox* states = editorFor(0, 4);
    ASSERT_NE(states, nullptr);
    ASSERT_EQ(states->count(), 2);
    EXPECT_EQ(states->itemText(0), "Disabled");
    delegate.setEditorData(states, model->index(0, 4));
    EXPECT_EQ(states->currentText(), "Disabled");
    states->setCurrentText("Enabled");
    delegate.setModelData(states, model, model->index(0, 4));
    EXPECT_TRUE(record->isEnabled());
    EXPECT_EQ(cell(0, 4), "Enabled");

    // No item chosen: empty text, record unchanged.
    kinds->setCurrentIndex(-1);
    delegate.setModelData(kinds, model, model->index(0, 3));
    EXPECT_EQ(cell(0, 3), "");
    EXPECT_EQ(record->automationType(), "Journal");
}

TEST_F(Manager, ClearEmptiesOddAndEvenTables)
{
    for (int rows : {3, 2}) {
        make();
        for (int i = 0; i < rows; ++i)
            addRow("Tx", "", i % 2 ? "Counter" : nullptr);
        mgr->ui()->actionClear->trigger();
        EXPECT_EQ(mgr->model()->rowCount(), 0) << rows;
        EXPECT_EQ(mask(), 0);
        mgr.reset();
    }
}

// Acts on the menu that pops up next, once: picks the entry of that text, or
// closes the menu when it has none; records the entries it saw.
struct MenuDriver {
    QStringList seen;
    bool shown = false;
    void arm(const QString& pick)
    {
        QTimer::singleShot(0, [this, pick] { act(pick, 0); });
    }
    void act(const QString& pick, int tries)
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            if (tries < 2000)
                QTimer::singleShot(5, [this, pick, tries] { act(pick, tries + 1); });
            return;
        }
        shown = true;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            seen << a->text();
            if (a->text() == pick)
                chosen = a;
        }
        if (chosen != nullptr) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    }
};

TEST_F(Manager, ContextMenuSwitchesRowsWithAnAutomation)
{
    make();
    mgr->show();
    addRow("Tx", "level", "Counter", false);
    addRow("Tx", "");
    QTableView* view = mgr->ui()->automations_tableView;

    // No row clicked yet: no menu (a shown menu would block here until the
    // driver's time-out closes it).
    MenuDriver none;
    none.arm("Enable");
    mgr->showJunctionsContextMenu(QPoint(5, 5));
    QTest::qWait(20);
    EXPECT_FALSE(none.shown);

    struct Case {
        int row;
        const char* offered;  // first entry of the menu
        const char* cellAfter;
        bool activeAfter;
    };
    const Case cases[] = {{0, "Enable", "Enabled", true}, {0, "Disable", "Disabled", true}, {1, "Enable", "Disabled", false}};
    for (const Case& c : cases) {
        view->setCurrentIndex(mgr->model()->index(c.row, 0));
        mgr->onSelectAutomation(mgr->model()->index(c.row, 0));
        MenuDriver driver;
        driver.arm(c.offered);
        mgr->showJunctionsContextMenu(QPoint(5, 5));
        ASSERT_TRUE(driver.shown) << c.row;
        EXPECT_EQ(driver.seen, (QStringList{c.offered, "Configure", "Remove"}));
        EXPECT_EQ(cell(c.row, 4), c.cellAfter);
        EXPECT_EQ(mgr->recordAt(c.row, 4) != nullptr, c.activeAfter);
    }
}

TEST_F(Manager, ButtonsApplyBeforeRunAndCloseDoesNeither)
{
    struct Case {
        QDialogButtonBox::StandardButton button;
        std::vector<std::string> journal;
        bool written;
    };
    const Case cases[] = {{QDialogButtonBox::Ok, {"apply", "run"}, false},
                          // writing a record takes its dialog's values over once more
                          {QDialogButtonBox::Save, {"apply", "run", "apply"}, true},
                          {QDialogButtonBox::Close, {}, false}};
    int n = 0;
    for (const Case& c : cases) {
        make();
        addRow("Tx", "level", "Journal", true);
        journal.clear();
        const QString file = path(QString("buttons%1.xml").arg(n++));
        dialogs.answerText(file);
        mgr->onButtonBoxClicked(mgr->ui()->buttonBox->button(c.button));
        EXPECT_EQ(journal, c.journal) << c.button;
        EXPECT_EQ(QFile::exists(file), c.written) << c.button;
        mgr.reset();  // Ok and Close leave changes: the question takes the unused answer, as No
        EXPECT_EQ(dialogs.pendingAnswers(), 0u);
        EXPECT_FALSE(c.written != QFile::exists(file));
    }
}

TEST_F(Manager, DestructionAsksAboutPendingChanges)
{
    for (bool yes : {false, true}) {
        make();
        addRow("Tx", "level", "Counter");
        const std::size_t before = dialogs.askedCount();
        const QString file = path(yes ? "yes.xml" : "no.xml");
        dialogs.answerButton(yes ? QMessageBox::Yes : QMessageBox::No);
        if (yes)
            dialogs.answerText(file);  // the file to save to
        mgr.reset();
        const auto asked = dialogs.asked();
        ASSERT_EQ(asked.size(), before + (yes ? 2 : 1));
        EXPECT_EQ(asked[before].title, "Pending changes");
        EXPECT_EQ(asked[before].text, "Would you like to save changes on a file?");
        EXPECT_EQ(asked[before].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(QFile::exists(file), yes);
        EXPECT_NE(bytes(file).indexOf("type=\"Counter\""), yes ? -1 : -2);
    }
    make();
    const std::size_t before = dialogs.askedCount();
    mgr.reset();  // nothing pending: no question
    EXPECT_EQ(dialogs.askedCount(), before);
}

// Yes at the end (the window closing) and a save that fails: the user is
// told in a box, as after Save, which file and why, not only on the error
// stream.
TEST_F(Manager, AFailedSaveAtTheEndIsToldInABox)
{
    make();
    addRow("Tx", "level", "Counter");
    const QString file = path("no/such/folder/auto.xml");
    const std::size_t before = dialogs.askedCount();
    dialogs.answerButton(QMessageBox::Yes);
    dialogs.answerText(file);
    ::testing::internal::CaptureStderr();
    mgr.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();

    const QString told = "Cannot save the automations to " + file + ": No such file or directory";
    EXPECT_EQ(err, told.toStdString() + "\n");
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), before + 3);
    EXPECT_EQ(asked.back().kind, QICDMessageBox::Dialog::Message);
    EXPECT_EQ(asked.back().title, "Automation Manager");
    EXPECT_EQ(asked.back().text, told);
    EXPECT_EQ(asked.back().icon, QMessageBox::Critical);
    EXPECT_EQ(asked.back().buttons, QMessageBox::Ok);
    EXPECT_FALSE(QFileInfo::exists(file));
}

}  // namespace

namespace {

// ---- the automations file

QByteArray recordXml(const char* messageName, const char* count = "3", const char* enabled = "true")
{
    return QByteArray("<ICDObject enabled=\"") + enabled + "\" field=\"level\" drevik=\"Bench\" message=\"" +
           messageName + "\" type=\"Counter\"><Attributes><Attribute Name=\"Count\">" + count +
           "</Attribute><Attribute Name=\"Mode\">m</Attribute></Attributes></ICDObject>";
}
QByteArray fileXml(const QList<QByteArray>& records)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ICDObjects>";
    for (const QByteArray& r : records)
        text += r;
    return text + "</ICDObjects>\n";
}

TEST_F(Manager, SessionKeyNamesTheFileBesideTheIni)
{
    struct Case {
        const char* key;
        const char* fileAt;
    };
    const Case cases[] = {{"auto.xml", "auto.xml"}, {"./sub/../auto.xml", "auto.xml"}, {"sub/./inner.xml", "sub/inner.xml"}};
    ASSERT_TRUE(QDir(tmp.path()).mkpath("sub"));
    for (const Case& c : cases) {
        writeFile(path(c.fileAt), fileXml({recordXml("Tx", "4")}));
        QSettings* ini = useIni(path("session.ini"));
        ini->setValue("Automations/Script", c.key);
        make();
        EXPECT_TRUE(mgr->read()) << c.key;
        EXPECT_EQ(mgr->windowTitle(), kTitle + ": " + c.key);
        EXPECT_FALSE(mgr->pendingChanges());
        ASSERT_EQ(mgr->model()->rowCount(), 1) << c.key;
        EXPECT_EQ(automationOf(mgr->recordAt(0, 3))->edit(0)->text(), "4");
        EXPECT_EQ(mgr->recordAt(0, 4), mgr->recordAt(0, 3));  // read enabled: active

        // A save writes there and never rewrites the key.
        mgr->onChanges();
        ASSERT_TRUE(mgr->write());
        EXPECT_EQ(ini->value("Automations/Script").toString(), c.key);
        EXPECT_NE(bytes(path(c.fileAt)).indexOf("<Attribute Name=\"Count\">4</Attribute>"), -1);
        mgr.reset();
        settings.reset();
        QFile::remove(path("session.ini"));
    }
}

// A session written in Latin-1 gives its key as text; the file there is
// the one of the key's very bytes: that file is read and saved, and no file
// of the text's name is made.
TEST_F(Manager, AKeyReadAsLatin1NamesTheFileOfItsBytesWhenOnlyThatIsThere)
{
    const QString text = QString::fromLatin1("caf\xe9-\xff.xml");
    const QString byteName = QFile::decodeName("caf\xe9-\xff.xml");
    writeFile(path(byteName), fileXml({recordXml("Tx", "4")}));
    QSettings* ini = useIni(path("session.ini"));
    ini->setValue("Automations/Script", text);
    make();
    EXPECT_TRUE(mgr->read());
    ASSERT_EQ(mgr->model()->rowCount(), 1);
    automationOf(mgr->recordAt(0, 3))->edit(0)->setText("5");
    mgr->onChanges();
    ASSERT_TRUE(mgr->write());
    EXPECT_EQ(ini->value("Automations/Script").toString(), text);
    EXPECT_FALSE(QFileInfo::exists(path(text)));
    QStringList named;  // by hand: Qt's patterns do not take a name's escaped bytes
    for (const QString& name : QDir(tmp.path()).entryList(QDir::Files))
        if (name.startsWith("caf"))
            named << name;
    EXPECT_EQ(named, QStringList{byteName});
    EXPECT_NE(bytes(path(byteName)).indexOf("<Attribute Name=\"Count\">5</Attribute>"), -1);
}

TEST_F(Manager, WithoutAKeyTheFirstSaveAsksAndStoresTheBareName)
{
    QSettings* ini = useIni(path("session.ini"));
    make();
    EXPECT_FALSE(mgr->read());
    EXPECT_EQ(mgr->windowTitle(), kTitle + ": ");
    addRow("Tx", "level", "Counter");

    dialogs.answerCancel();
    EXPECT_FALSE(mgr->write());  // cancelled: nothing written, no key
    EXPECT_FALSE(ini->contains("Automations/Script"));
    EXPECT_TRUE(mgr->pendingChanges());

    dialogs.answerText(path("chosen.xml"));
    ASSERT_TRUE(mgr->write());
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, QICDMessageBox::Dialog::SaveFile);
    EXPECT_EQ(asked[1].title, "Select file where to save changes");
    EXPECT_EQ(asked[1].dir, QDir(tmp.path()).absolutePath());
    EXPECT_EQ(ini->value("Automations/Script").toString(), "chosen.xml");
    EXPECT_EQ(mgr->windowTitle(), kTitle + ": chosen.xml");

    // The next session reads it.
    mgr.reset();
    make();
    EXPECT_TRUE(mgr->read());
    EXPECT_EQ(mgr->model()->rowCount(), 1);
    EXPECT_EQ(dialogs.askedCount(), 2u);
}

TEST_F(Manager, WithoutSessionSettingsNothingIsReadOrStored)
{
    make();
    EXPECT_FALSE(mgr->read());
    EXPECT_EQ(mgr->windowTitle(), kTitle + ": ");
    addRow("Tx", "level", "Counter");
    dialogs.answerText(path("nosession.xml"));
    ASSERT_TRUE(mgr->write());
    ASSERT_EQ(dialogs.askedCount(), 1u);
    EXPECT_EQ(dialogs.asked()[0].dir, QDir(QCoreApplication::applicationDirPath()).absolutePath());
    EXPECT_TRUE(QFile::exists(path("nosession.xml")));
}

// Two runs of one session: each saves the automations file only over what
// it read or wrote of it itself. A file that another run or an editor saved
// since (or made, where there was none) is kept, the save is refused with a
// line and the changes stay pending; read again, the run saves.
TEST_F(Manager, ASaveKeepsWhatAnotherRunSavedSinceThisRunRead)
{
    const QByteArray others = fileXml({recordXml("Report", "7")});
    const struct {
        const char* what;
        bool fileAtFirst;
        std::function<void()> since;
        bool savedBefore = true;  // this run saved before the other writer came
    } rows[] = {
        {"another run saved it", true,
         [&] {
             QString why;
             ASSERT_TRUE(AutomationsDocument::writeFile(path("auto.xml"), others.toStdString(), &why));
         }},
        {"an editor changed it in place", true, [&] { writeFile(path("auto.xml"), others); }},
        {"another run made it", false,
         [&] {
             QString why;
             ASSERT_TRUE(AutomationsDocument::writeFile(path("auto.xml"), others.toStdString(), &why));
         }},
        // What the reading saw, not only what a save wrote, is what a save
        // is checked against.
        {"another run saved it before this run's first save", true,
         [&] {
             QString why;
             ASSERT_TRUE(AutomationsDocument::writeFile(path("auto.xml"), others.toStdString(), &why));
         },
         false},
        {"an editor changed it before this run's first save", true, [&] { writeFile(path("auto.xml"), others); },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(path("auto.xml"));
        if (row.fileAtFirst)
            writeFile(path("auto.xml"), fileXml({recordXml("Tx", "4")}));
        useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
        make();
        stdoutOf([&] { EXPECT_EQ(mgr->read(), row.fileAtFirst); });
        if (row.fileAtFirst && row.savedBefore) {
            // Over its own saves a run saves again and again.
            mgr->onChanges();
            ASSERT_TRUE(mgr->write());
        }
        row.since();

        mgr->onChanges();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(mgr->write());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Cannot save the automations to " + path("auto.xml").toStdString() +
                      ": another run or an editor saved it since this run read it; it is kept as it is and this "
                      "run's changes are not saved\n");
        EXPECT_EQ(bytes(path("auto.xml")), others);
        EXPECT_TRUE(mgr->pendingChanges());

        // Read again, the other run's record is in the table and is saved.
        stdoutOf([&] { EXPECT_TRUE(mgr->read()); });
        mgr->onChanges();
        EXPECT_TRUE(mgr->write());
        EXPECT_NE(bytes(path("auto.xml")).indexOf("message=\"Report\""), -1);
        mgr.reset();
        settings.reset();
    }
}

// Another process holding the file for its save (its save lock) past the
// wait: the save is refused and the file left as it is.
TEST_F(Manager, ASaveWaitsForAnotherRunsSaveOnlyAShortWhile)
{
    writeFile(path("auto.xml"), fileXml({recordXml("Tx", "4")}));
    useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
    make();
    stdoutOf([&] { ASSERT_TRUE(mgr->read()); });
    int ready[2];
    int end[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(end), 0);
    const QByteArray name = QFile::encodeName(path("auto.xml"));
    const pid_t saver = ::fork();
    if (saver == 0) {
        bool busy = false;
        const char locked = FileHold::lockForSave(path("auto.xml"), 0, &busy) >= 0 ? 'y' : 'n';
        if (::write(ready[1], &locked, 1) != 1)
            _exit(1);
        char ignored;
        while (::read(end[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    char locked = 'n';
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    mgr->onChanges();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(mgr->write());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cannot save the automations to " + path("auto.xml").toStdString() + ": another run is saving it\n");
    EXPECT_EQ(bytes(path("auto.xml")), fileXml({recordXml("Tx", "4")}));
    ASSERT_EQ(::write(end[1], "x", 1), 1);
    ::waitpid(saver, nullptr, 0);
    for (int fd : {ready[0], ready[1], end[0], end[1]})
        ::close(fd);
    EXPECT_TRUE(mgr->write());
}

// The user changes the file's names while the run has it: the folder
// removed and made again with a new file of the user's, which the save
// keeps (refused and told); or a second hard link made, which the save
// keeps sharing one file with the first name.
TEST_F(Manager, ASaveKeepsWhatTheUserMadeOfTheNamesSinceTheRunRead)
{
    const QByteArray users = fileXml({recordXml("Report", "7")});
    const struct {
        const char* what;
        std::function<void(const QString& folder)> change;
        bool saved;
    } rows[] = {
        {"the folder made again with a new file",
         [&](const QString& folder) {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_TRUE(QDir().mkpath(folder));
             writeFile(folder + "/auto.xml", users);
         },
         false},
        {"a second hard link made",
         [](const QString& folder) {
             ASSERT_EQ(::link(QFile::encodeName(folder + "/auto.xml").constData(),
                              QFile::encodeName(folder + "/auto_hl.xml").constData()),
                       0);
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString folder = path("sub");
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        writeFile(folder + "/auto.xml", fileXml({recordXml("Tx", "4")}));
        useIni(path("session.ini"))->setValue("Automations/Script", "sub/auto.xml");
        make();
        stdoutOf([&] { ASSERT_TRUE(mgr->read()); });
        row.change(folder);
        addRow("TxPeriodic", "level", "Counter");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(mgr->write(), row.saved);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (!row.saved) {
            EXPECT_EQ(said, "Cannot save the automations to " + (folder + "/auto.xml").toStdString() + ": " +
                                FileKeeper::kChangedSince + "\n");
            EXPECT_EQ(bytes(folder + "/auto.xml"), users);
        } else {
            struct stat one;
            struct stat two;
            ASSERT_EQ(::stat(QFile::encodeName(folder + "/auto.xml").constData(), &one), 0);
            ASSERT_EQ(::stat(QFile::encodeName(folder + "/auto_hl.xml").constData(), &two), 0);
            EXPECT_EQ(one.st_ino, two.st_ino);
            EXPECT_NE(bytes(folder + "/auto_hl.xml").indexOf("message=\"TxPeriodic\""), -1);
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), row.saved ? 2 : 1)
            << "nothing stays beside it";
        mgr.reset();
        settings.reset();
    }
}

// Two runs, or a run and an editor, on one automations file. This run saves
// again and again (at once, or every 0.5 s), each save writing a text of its
// own; the other writer comes once meanwhile, through the same name or a
// hard link in another folder: the other run reads the file, adds a record
// and saves, reading again after a refusal until a save of its is taken;
// the editor rewrites the file in place. Whatever the moment, the file ends
// with the other writer's text, under both names, and this run's saves
// from then on are refused and told.
TEST_F(Manager, NoSaveLosesWhatAnotherRunOrAnEditorWroteWhateverTheSaveRate)
{
    const struct {
        const char* name;
        bool editor;
        int pauseMs;  // between this run's saves
        bool twoNames;
    } rows[] = {
        {"RunTightLoopOneName", false, 0, false},     {"RunTightLoopTwoNames", false, 0, true},
        {"RunHalfSecondOneName", false, 500, false},  {"RunHalfSecondTwoNames", false, 500, true},
        {"EditorTightLoopOneName", true, 0, false},   {"EditorTightLoopTwoNames", true, 0, true},
        {"EditorHalfSecondOneName", true, 500, false}, {"EditorHalfSecondTwoNames", true, 500, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = path(row.name);
        ASSERT_TRUE(QDir().mkpath(folder + "/real") && QDir().mkpath(folder + "/other"));
        const QString file = folder + "/real/auto.xml";
        writeFile(file, fileXml({recordXml("Tx", "4")}));
        QString otherName = file;
        if (row.twoNames) {
            otherName = folder + "/other/auto_hl.xml";
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData()), 0);
        }
        useIni(folder + "/session.ini")->setValue("Automations/Script", "real/auto.xml");
        make();
        stdoutOf([&] { ASSERT_TRUE(mgr->read()); });

        std::atomic<bool> done{false};
        QByteArray written;  // the other writer's text, once taken
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (row.editor) {
                written = fileXml({recordXml("Tx", "9")});
                const int fd = ::open(QFile::encodeName(otherName).constData(), O_WRONLY | O_TRUNC);
                EXPECT_EQ(::write(fd, written.constData(), static_cast<size_t>(written.size())), written.size());
                ::close(fd);
            } else {
                for (int attempt = 0; attempt < 500 && written.isEmpty(); ++attempt) {
                    const QByteArray read = bytes(otherName);
                    AutomationsDocument::Seen seen{QDir::cleanPath(otherName), true, read};
                    QByteArray text = read;
                    text.replace("</ICDObjects>", recordXml("Report", "7") + "</ICDObjects>");
                    QString why;
                    if (AutomationsDocument::writeFileIfUnchanged(otherName, text.toStdString(), &seen, &why))
                        written = text;
                    else
                        EXPECT_TRUE(why == FileKeeper::kChangedSince || why == "another run is saving it")
                            << why.toStdString();
                }
            }
            done = true;
        });
        // Each save writes: a row comes or goes before it.
        bool saved = true;
        int afterTheOther = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        ::testing::internal::CaptureStderr();
        while (afterTheOther < 3 && std::chrono::steady_clock::now() < deadline) {
            const bool otherDone = done.load();
            if (mgr->model()->rowCount() > 1)
                mgr->remove(1);
            else
                addRow("TxPeriodic", "level", "Counter");
            saved = mgr->write();
            if (otherDone)
                ++afterTheOther;
            if (row.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(row.pauseMs));
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        other.join();
        ASSERT_FALSE(written.isEmpty());
        EXPECT_FALSE(saved);
        EXPECT_EQ(bytes(file), written);
        EXPECT_NE(said.find("Cannot save the automations to " + file.toStdString() + ": " +
                            FileKeeper::kChangedSince + "\n"),
                  std::string::npos)
            << said;
        struct stat one;
        struct stat two;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &one), 0);
        ASSERT_EQ(::stat(QFile::encodeName(otherName).constData(), &two), 0);
        EXPECT_EQ(one.st_ino, two.st_ino) << "the two names still name one file";
        EXPECT_EQ(one.st_nlink, row.twoNames ? 2u : 1u);
        mgr.reset();
        settings.reset();
    }
}

// An editor opened the file before a save of this run replaced it and
// writes its text into the file it holds afterwards: at one moment or
// another around the next saves. Whenever a save says that text is put
// back, the file holds it, and the save answers false; no later save of
// this run writes over it.
TEST_F(Manager, AnEditorsTextSaidToBePutBackIsInTheFile)
{
    const QByteArray first = fileXml({recordXml("Report", "7")});
    const QByteArray second = fileXml({recordXml("Report", "8")});
    const std::string file = path("auto.xml").toStdString();
    const std::string putBack = "WARNING:: " + file +
                                " was written by another program while this run replaced it; that text is put back "
                                "in place of this run's save\n";
    const std::string refused =
        "Cannot save the automations to " + file + ": " + FileKeeper::kChangedSince + "\n";
    auto editInPlace = [](int fd, const QByteArray& text) {
        return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), text.size(), 0) == text.size();
    };
    // Saves of this run that each write another text, as a run does whose
    // table changes between its saves.
    auto changeAndSave = [&] {
        if (mgr->model()->rowCount() > 1)
            mgr->remove(1);
        else
            addRow("TxPeriodic", "level", "Counter");
        return mgr->write();
    };
    const struct {
        const char* moment;
        int savesBeforeTheEdit;  // this run's saves between the editor's open and its write
    } rows[] = {
        {"the edit comes after the save that replaced its file", 1},
        {"the edit comes after two saves replaced files", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.moment);
        writeFile(path("auto.xml"), fileXml({recordXml("Tx", "4")}));
        useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
        make();
        stdoutOf([&] { ASSERT_TRUE(mgr->read()); });
        const int editor = ::open(QFile::encodeName(path("auto.xml")).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(editor, 0);
        for (int i = 0; i < row.savesBeforeTheEdit; ++i)
            ASSERT_TRUE(changeAndSave());
        ASSERT_TRUE(editInPlace(editor, first));

        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(changeAndSave());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), putBack + refused);
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), first.toStdString());

        // The editor writes again, between two saves of this run, after the
        // last one was refused: its new text is put back the same way.
        ASSERT_TRUE(editInPlace(editor, second));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(changeAndSave());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), putBack + refused);
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), second.toStdString());

        // Later saves keep it: it is not what this run read or wrote.
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(changeAndSave());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), refused);
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), second.toStdString());
        ::close(editor);
        mgr.reset();
        settings.reset();
    }
}

// The automations file is held for reading from its reading on, and the
// file a save puts in its place too; neither this run's hold nor another
// run's (which holds the file as long as it runs) stands in a save's way.
TEST_F(Manager, TheFileIsHeldForReadingAndHoldsDoNotStopASave)
{
    writeFile(path("auto.xml"), fileXml({recordXml("Tx", "4")}));
    useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
    make();
    EXPECT_FALSE(writersKeptOff(path("auto.xml")));
    stdoutOf([&] { ASSERT_TRUE(mgr->read()); });
    EXPECT_TRUE(writersKeptOff(path("auto.xml")));

    const int otherRun = ::open(QFile::encodeName(path("auto.xml")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(otherRun, LOCK_SH | LOCK_NB), 0);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path("auto.xml")).constData(), &before), 0);
    addRow("Report", "level", "Marker");  // a save that changes the file
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(mgr->write());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::close(otherRun);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path("auto.xml")).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the save was expected to put a new file in place";
    EXPECT_TRUE(writersKeptOff(path("auto.xml"))) << "the new file is held too";
}

TEST_F(Manager, AnEmptyTableIsWrittenAsABareRoot)
{
    make();
    dialogs.answerText(path("empty.xml"));
    ASSERT_TRUE(mgr->write());
    EXPECT_EQ(bytes(path("empty.xml")), QByteArray(AutomationsDocument::DECLARATION) + "\n<ICDObjects/>\n\n");
}

TEST_F(Manager, ImportsAppendWhatTheyCanRead)
{
    struct Case {
        const char* title;
        QByteArray text;  // null: no file at all
        bool result;
        int rows;           // rows added
        bool pendingAfter;  // starting clean
        const char* parsed;
    };
    const Case cases[] = {
        {"two records", fileXml({recordXml("Tx"), recordXml("Report", "2", "false")}), true, 2, true, "1"},
        {"third names an unknown message", fileXml({recordXml("Tx"), recordXml("Report"), recordXml("Nope")}), false, 2,
         true, "1"},
        {"first names an unknown message", fileXml({recordXml("Nope"), recordXml("Tx")}), false, 0, false, "1"},
        {"root without records", "<ICDObjects><Other/></ICDObjects>", true, 0, true, "1"},
        {"declaration only", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", false, 0, false, "1"},
        {"malformed", "<ICDObjects><ICDObject>", false, 0, false, "0"},
        {"missing file", QByteArray(), false, 0, false, "0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        make();
        const QString file = path(QString("import%1.xml").arg(n++));
        if (!c.text.isNull())
            writeFile(file, c.text);
        bool result = false;
        const std::string out = stdoutOf([&] { result = mgr->import_from_file(file.toStdString()); });
        EXPECT_EQ(result, c.result) << c.title << out;
        EXPECT_EQ(mgr->model()->rowCount(), c.rows) << c.title;
        EXPECT_EQ(mgr->pendingChanges(), c.pendingAfter) << c.title;
        EXPECT_EQ(mgr->windowTitle().endsWith("*"), c.pendingAfter) << c.title;
        const std::string line = "Parse " + file.toStdString() + " return " + c.parsed + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << c.title << ": " << out;
        // A failed import leaves pending changes made before it alone.
        mgr->onChanges();
        mgr->import_from_file(path("none.xml").toStdString());
        EXPECT_TRUE(mgr->pendingChanges()) << c.title;
        mgr.reset();
    }
}

TEST_F(Manager, AFailedWriteKeepsThePendingStateAndTheOldFile)
{
    writeFile(path("plain.txt"), "not a folder");
    ASSERT_TRUE(QDir(tmp.path()).mkpath("adir"));
    const QString targets[] = {path("plain.txt/auto.xml"), path("adir")};
    for (const QString& target : targets) {
        QSettings* ini = useIni(path("session.ini"));
        ini->setValue("Automations/Script", target);
        make();
        mgr->read();
        addRow("Tx", "level", "Counter");
        const QString title = mgr->windowTitle();
        EXPECT_FALSE(mgr->write()) << target.toStdString();
        EXPECT_TRUE(mgr->pendingChanges());
        EXPECT_EQ(mgr->windowTitle(), title);
        EXPECT_TRUE(title.endsWith("*"));
        mgr.reset();
        settings.reset();
    }
    EXPECT_EQ(bytes(path("plain.txt")), "not a folder");
    EXPECT_TRUE(QFileInfo(path("adir")).isDir());
}

// A save that cannot write everything (the file grows past the process's
// file-size limit, as on a full disk) leaves the old file byte for byte,
// no temporary file, and says why. The text either fits Qt's 16 KiB write
// buffer (the failure would show only at the last flush) or does not.
TEST_F(Manager, ASaveThatCannotWriteEverythingLeavesTheOldFile)
{
    struct Case {
        rlim_t limit;
        int size;  // of the Mode text of the one record (a line edit holds up to 32767)
    };
    const Case cases[] = {{4096, 10000}, {4096, 30000}, {20000, 30000}};
    const QByteArray old = fileXml({recordXml("Tx", "4")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        writeFile(path("auto.xml"), old);
        QSettings* ini = useIni(path("session.ini"));
        ini->setValue("Automations/Script", "auto.xml");
        ini->sync();
        make();
        stdoutOf([&] { ASSERT_TRUE(mgr->read()); });
        automationOf(mgr->recordAt(0, 3))->edit(1)->setText(QString(c.size, 'x'));
        mgr->onChanges();

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        ASSERT_TRUE(saved.rlim_max == RLIM_INFINITY || saved.rlim_max > c.limit);
        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
        rlimit small = saved;
        small.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        ::testing::internal::CaptureStderr();
        const bool written = mgr->write();
        const std::string err = ::testing::internal::GetCapturedStderr();
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &before, nullptr);

        EXPECT_FALSE(written);
        EXPECT_EQ(bytes(path("auto.xml")), old);
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"auto.xml", "session.ini"}));
        EXPECT_EQ(err, "Cannot save the automations to " + path("auto.xml").toStdString() + ": File too large\n");
        EXPECT_TRUE(mgr->pendingChanges());

        // Without the limit the same save goes through.
        EXPECT_TRUE(mgr->write());
        EXPECT_GT(bytes(path("auto.xml")).size(), c.size);
        mgr.reset();
        settings.reset();
    }
}

// The Save button on a full disk: the old file stays byte for byte with no
// temporary file beside it, the user is told in the window and on the error
// stream which file and why, and Save stays enabled.
TEST_F(Manager, SaveOnAFullDiskKeepsTheOldFileAndTellsTheUser)
{
    const QString folder = path("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    NoSpaceLeft disk(folder);
    const QString file = QDir(folder).filePath("auto.xml");
    const QByteArray old = fileXml({recordXml("Tx", "4")});
    writeFile(file, old);
    useIni(path("session.ini"))->setValue("Automations/Script", "disk/auto.xml");
    make();
    bool read = false;
    stdoutOf([&] { read = mgr->read(); });
    ASSERT_TRUE(read);
    // More than the disk's last bytes, whichever way it is full.
    automationOf(mgr->recordAt(0, 3))->edit(1)->setText(QString(2 * NoSpaceLeft::kLimit, 'x'));
    mgr->onChanges();
    const std::size_t before = dialogs.askedCount();
    dialogs.answerButton(QMessageBox::Ok);

    disk.fill();
    ::testing::internal::CaptureStderr();
    mgr->onButtonBoxClicked(mgr->ui()->buttonBox->button(QDialogButtonBox::Save));
    const std::string err = ::testing::internal::GetCapturedStderr();
    disk.empty();

    const QString told = "Cannot save the automations to " + file + ": " + disk.reason();
    EXPECT_EQ(err, told.toStdString() + "\n");
    ASSERT_EQ(dialogs.askedCount(), before + 1);
    EXPECT_EQ(dialogs.asked().back().text, told);
    EXPECT_EQ(dialogs.asked().back().icon, QMessageBox::Critical);
    EXPECT_EQ(bytes(file), old);
    EXPECT_EQ(disk.files(), QStringList{"auto.xml"});
    EXPECT_TRUE(mgr->pendingChanges());
}

// A record the reading cannot take is told, with why, and the records after
// it (the reading stops there) too; a save writes every one of them back
// unchanged beside the table's records, and so does the next session's.
TEST_F(Manager, RecordsNotReadAreToldAndWrittenBackUnchanged)
{
    writeFile(path("auto.xml"), fileXml({recordXml("Gone", "5"), recordXml("Tx", "4")}));
    QSettings* ini = useIni(path("session.ini"));
    ini->setValue("Automations/Script", "auto.xml");
    const std::string file = path("auto.xml").toStdString();
    make();
    ::testing::internal::CaptureStderr();
    bool read = true;
    stdoutOf([&] { read = mgr->read(); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Automation record 1 (Counter on Bench/Gone/level) of " + file +
                  " not read: no message \"Gone\" in interface \"Bench\"\n"
                  "Automation record 2 (Counter on Bench/Tx/level) of " + file +
                  " not read: reading stopped at record 1\n");
    EXPECT_FALSE(read);
    EXPECT_EQ(mgr->model()->rowCount(), 0);

    addRow("Report", "level", "Marker");
    ASSERT_TRUE(mgr->write());
    // Each kept record stays where it stood, as the bytes of its element in
    // the file; the new record goes before them, where the next reading
    // takes it.
    const QByteArray marker = "\t<ICDObject enabled=\"true\" field=\"level\" drevik=\"Bench\" message=\"Report\" "
                              "type=\"Marker\">\n"
                              "\t\t<Attributes>\n"
                              "\t\t\t<Attribute Name=\"Count\"/>\n"
                              "\t\t\t<Attribute Name=\"Mode\"/>\n"
                              "\t\t</Attributes>\n"
                              "\t</ICDObject>\n";
    QByteArray saved = fileXml({recordXml("Gone", "5"), recordXml("Tx", "4")});
    saved.insert(saved.indexOf("<ICDObject "), "\n" + marker);
    EXPECT_EQ(bytes(path("auto.xml")), saved);

    // The next session reads the marker, keeps the other two again, and an
    // unchanged save gives the same file.
    mgr.reset();
    make();
    ::testing::internal::CaptureStderr();
    stdoutOf([&] { EXPECT_FALSE(mgr->read()); });
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(mgr->model()->rowCount(), 1);
    ASSERT_TRUE(mgr->write());
    EXPECT_EQ(bytes(path("auto.xml")), saved);

    // An import of another file tells what it cannot read and keeps nothing
    // of it: that file is not the one saved.
    writeFile(path("other.xml"), fileXml({recordXml("Elsewhere")}));
    ::testing::internal::CaptureStderr();
    stdoutOf([&] { EXPECT_FALSE(mgr->import_from_file(path("other.xml").toStdString())); });
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Bench/Elsewhere/level"), std::string::npos);
    ASSERT_TRUE(mgr->write());
    EXPECT_EQ(bytes(path("auto.xml")), saved);
}

TEST_F(Manager, EachRecordNotReadSaysWhy)
{
    struct Case {
        const char* title;
        QByteArray record;
        const char* line;  // after "Automation record 1 ("
    };
    auto counter = [](const char* attributes, const char* values = "<Attribute Name=\"Count\">1</Attribute>"
                                                                   "<Attribute Name=\"Mode\"/>") {
        return QByteArray("<ICDObject ") + attributes + "><Attributes>" + values + "</Attributes></ICDObject>";
    };
    const Case cases[] = {
        {"required attributes missing", counter("field=\"level\" drevik=\"Bench\" message=\"Tx\""),
         "Bench/Tx/level) of F not read: attribute enabled, type missing or empty"},
        {"no such interface", counter("enabled=\"true\" drevik=\"Nowhere\" message=\"Tx\" type=\"Counter\""),
         "Counter on Nowhere/Tx) of F not read: no interface \"Nowhere\""},
        {"no such field", counter("enabled=\"true\" field=\"gone\" drevik=\"Bench\" message=\"Tx\" type=\"Counter\""),
         "Counter on Bench/Tx/gone) of F not read: no field \"gone\" in message \"Tx\""},
        {"a kind not on offer",
         counter("enabled=\"true\" field=\"level\" drevik=\"Bench\" message=\"Tx\" type=\"Nope\""),
         "Nope on Bench/Tx/level) of F not read: kind \"Nope\" not available for this target"},
        {"a producer that declines", counter("enabled=\"true\" drevik=\"Bench\" message=\"Tx\" type=\"Decline\""),
         "Decline on Bench/Tx) of F not read: kind \"Decline\" could not be made for this target"},
        {"no Attributes",
         "<ICDObject enabled=\"true\" field=\"level\" drevik=\"Bench\" message=\"Tx\" type=\"Counter\"/>",
         "Counter on Bench/Tx/level) of F not read: no Attributes element"},
        {"a refused value", counter("enabled=\"true\" field=\"level\" drevik=\"Bench\" message=\"Tx\" type=\"Counter\"",
                                    "<Attribute Name=\"Count\">bad</Attribute><Attribute Name=\"Mode\"/>"),
         "Counter on Bench/Tx/level) of F not read: an attribute is missing or holds a value its widget refuses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        make();
        writeFile(path("one.xml"), fileXml({c.record}));
        ::testing::internal::CaptureStderr();
        stdoutOf([&] { EXPECT_FALSE(mgr->import_from_file(path("one.xml").toStdString())); });
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string line = QString("Automation record 1 (%1\n")
                                     .arg(QString(c.line).replace(") of F ", ") of " + path("one.xml") + " "))
                                     .toStdString();
        EXPECT_NE(err.find(line), std::string::npos) << err;
        EXPECT_EQ(mgr->model()->rowCount(), 0);
        mgr.reset();
    }
}

// A file that does not parse at all (cut short) holds records nothing can
// take: the reading says why, and a save never replaces it.
TEST_F(Manager, AnUnreadableFileIsNeverReplaced)
{
    const QByteArray whole = fileXml({recordXml("Tx", "4"), recordXml("Report", "2")});
    const QByteArray cut = whole.left(whole.size() - 40);
    writeFile(path("auto.xml"), cut);
    QSettings* ini = useIni(path("session.ini"));
    ini->setValue("Automations/Script", "auto.xml");
    make();
    ::testing::internal::CaptureStderr();
    stdoutOf([&] { EXPECT_FALSE(mgr->read()); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Automations file " + path("auto.xml").toStdString() + " not read: expected >\n");
    addRow("Tx", "level", "Counter");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(mgr->write());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Cannot save the automations to " + path("auto.xml").toStdString() +
                       ": the file could not be read (expected >); it is kept as it is: repair, rename or remove it\n");
    EXPECT_EQ(bytes(path("auto.xml")), cut);
    EXPECT_TRUE(mgr->pendingChanges());

    // Once the user has moved it away, the save writes a new file, which
    // later saves replace as usual.
    ASSERT_TRUE(QFile::rename(path("auto.xml"), path("auto.xml.broken")));
    EXPECT_TRUE(mgr->write());
    EXPECT_NE(bytes(path("auto.xml")).indexOf("type=\"Counter\""), -1);
    EXPECT_EQ(bytes(path("auto.xml.broken")), cut);
    mgr->remove(0);
    EXPECT_TRUE(mgr->write());
    EXPECT_EQ(bytes(path("auto.xml")).indexOf("type=\"Counter\""), -1);
}

TEST_F(Manager, NonAsciiTextsAndFoldersRoundTrip)
{
    const QString folder = QString::fromUtf8("donn\xc3\xa9" "es \xe6\x97\xa5\xe6\x9c\xac");
    ASSERT_TRUE(QDir(tmp.path()).mkpath(folder));
    QSettings* ini = useIni(path(folder + "/session.ini"));
    ini->setValue("Automations/Script", QString::fromUtf8("r\xc3\xa9glages.xml"));
    const QString text = QString::fromUtf8("color: #f00; /* Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 */");
    make();
    mgr->read();
    QAutomationProxy* record = addRow("Tx", "level", "Counter");
    automationOf(record)->edit(1)->setText(text);
    ASSERT_TRUE(mgr->write());
    mgr.reset();
    make();
    ASSERT_TRUE(mgr->read());
    ASSERT_EQ(mgr->model()->rowCount(), 1);
    EXPECT_EQ(automationOf(mgr->recordAt(0, 3))->edit(1)->text(), text);
}

// True when a standard XML reader reads the whole text without an error.
bool wellFormed(const QByteArray& text, QString* error)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    *error = reader.errorString();
    return !reader.hasError();
}

// A record the reading cannot take goes back as the bytes of its element:
// character references beyond ASCII and for a line break, comments, a CDATA
// section, a ">" in a quoted value and its own layout survive every save,
// and the saved file stays well-formed.
TEST_F(Manager, KeptRecordsKeepTheBytesOfTheirElements)
{
    const QByteArray unknown = "<ICDObject enabled='true' field=\"level\" drevik=\"Bench\" message=\"Gone\" "
                               "type=\"Counter\" note=\"a&#10;b\" cmp='1>0'>\r\n"
                               "    <!-- caf&#233; <not an element> -->\n"
                               "    <Attributes><Attribute Name=\"Count\">caf&#233; &#x20AC;5 &lt;&amp;</Attribute>"
                               "<Attribute Name=\"Mode\"><![CDATA[\t<m> & ]]>\n</Attribute></Attributes>\n"
                               "</ICDObject>";
    const QByteArray stopped = "<ICDObject enabled=\"true\" field=\"level\" drevik=\"Bench\" message=\"Tx\" "
                               "type=\"Counter\"><Attributes><Attribute Name=\"Count\">&#xE9;</Attribute>"
                               "<Attribute Name=\"Mode\"/></Attributes></ICDObject>";
    const QByteArray file = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ICDObjects>\n  " + unknown +
                            "\n  <!-- between -->\n  " + stopped + "\n</ICDObjects>\n";
    writeFile(path("auto.xml"), file);
    useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
    for (bool withRow : {false, true}) {
        SCOPED_TRACE(withRow ? "beside a record of the table" : "alone");
        make();
        ::testing::internal::CaptureStderr();
        stdoutOf([&] { EXPECT_FALSE(mgr->read()); });
        ::testing::internal::GetCapturedStderr();
        if (withRow)
            addRow("Report", "level", "Marker");
        ASSERT_TRUE(mgr->write());
        const QByteArray saved = bytes(path("auto.xml"));
        QString error;
        EXPECT_TRUE(wellFormed(saved, &error)) << error.toStdString() << "\n" << saved.toStdString();
        // The file as it was, the new record before the first one not read.
        QByteArray expected = file;
        if (withRow)
            expected.insert(expected.indexOf("  <ICDObject"),
                            "\t<ICDObject enabled=\"true\" field=\"level\" drevik=\"Bench\" message=\"Report\" "
                            "type=\"Marker\">\n\t\t<Attributes>\n\t\t\t<Attribute Name=\"Count\"/>\n"
                            "\t\t\t<Attribute Name=\"Mode\"/>\n\t\t</Attributes>\n\t</ICDObject>\n");
        EXPECT_EQ(saved.toStdString(), expected.toStdString());
        // The next session keeps them again, byte for byte.
        mgr.reset();
        make();
        ::testing::internal::CaptureStderr();
        stdoutOf([&] { EXPECT_FALSE(mgr->read()); });
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(mgr->write());
        EXPECT_EQ(bytes(path("auto.xml")), saved);
        mgr.reset();
    }
}

// The ramp values of an automations file are the values that run and the
// values saved again: integers of seven digits, steps of 0.001 on a scaled
// integer field, doubles that need 17 significant digits, clock cycles above
// 100000. A save without edits writes the file as it was, and the ramp on the
// scaled field moves by the file's step on the bus.
TEST_F(Manager, RampNumbersOfTheFileAreRunAndSavedAsRead)
{
    struct Ramp {
        const char* field;
        bool enabled;
        const char *start, *stop, *step, *cycles;
        double startValue, stopValue, stepValue;
    };
    const std::vector<Ramp> ramps = {
        {"scaled", true, "0", "0.25", "0.001", "1", 0, 0.25, 0.001},
        {"count", false, "1000003", "1234567", "7", "1234567", 1000003, 1234567, 7},
        {"cents", false, "-12.34", "9.99", "-0.01", "100001", -12.34, 9.99, -0.01},
        {"ratio", false, "0.125", "9999.995", "0.5", "2147483647", 0.125, 9999.995, 0.5},
        {"exact", false, "0.30000000000000004", "12345.678901234567", "0.001", "2", 0.1 + 0.2,
         12345.678901234567, 0.001},
    };
    QByteArray file = QByteArray(AutomationsDocument::DECLARATION) + "\n<ICDObjects>\n";
    for (const Ramp& r : ramps)
        file += QByteArray("\t<ICDObject enabled=\"") + (r.enabled ? "true" : "false") + "\" field=\"" + r.field +
                "\" drevik=\"Numbers\" message=\"Ramp\" type=\"AutoIncrement\">\n\t\t<Attributes>\n" +
                "\t\t\t<Attribute Name=\"Start\">" + r.start + "</Attribute>\n" +
                "\t\t\t<Attribute Name=\"Stop\">" + r.stop + "</Attribute>\n" +
                "\t\t\t<Attribute Name=\"Step\">" + r.step + "</Attribute>\n" +
                "\t\t\t<Attribute Name=\"Clock cycles\">" + r.cycles + "</Attribute>\n" +
                "\t\t</Attributes>\n\t</ICDObject>\n";
    file += "</ICDObjects>\n\n";
    writeFile(path("auto.xml"), file);
    useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");

    EngineBench bench("numbers.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    mgr = std::make_unique<QAutomationsManager>(QList<Drevik*>{bench.iface.handler.get()});
    stdoutOf([&] { ASSERT_TRUE(mgr->read()); });
    ASSERT_EQ(mgr->model()->rowCount(), static_cast<int>(ramps.size()));
    for (int row = 0; row < mgr->model()->rowCount(); ++row) {
        const Ramp& r = ramps[static_cast<std::size_t>(row)];
        SCOPED_TRACE(r.field);
        auto* ramp = static_cast<QAutoIncrementObject*>(mgr->recordAt(row, 3)->_automation);
        EXPECT_EQ(ramp->startBox()->value(), r.startValue);
        EXPECT_EQ(ramp->stopBox()->value(), r.stopValue);
        EXPECT_EQ(ramp->stepBox()->value(), r.stepValue);
        EXPECT_EQ(ramp->cyclesBox()->value(), QString(r.cycles).toInt());
    }
    mgr->onChanges();
    ASSERT_TRUE(mgr->write());
    EXPECT_EQ(bytes(path("auto.xml")), file);

    // On the bus: every tick adds the file's 0.001 to the scaled field, whose
    // raw value is the first byte sent.
    mgr->apply();
    mgr->run();
    bench.busStarted();
    for (int tick = 1; tick <= 3; ++tick) {
        bench.tick();
        ASSERT_EQ(bench.sendsOf(1), static_cast<std::size_t>(tick));
        EXPECT_EQ(bench.lastBytesOf(1).at(0), tick) << "tick " << tick;
    }
    EXPECT_EQ(bench.field("Ramp", "scaled")->get(), "0.003");
    mgr.reset();  // the engines let the fields go before the bench goes
}

// Values a record's field (or count) cannot take are told once when the file
// is read, one line each naming the record, the field and the value; the
// records still load, and the save writes them back as they were read.
// Values that fit say nothing.
TEST_F(Manager, ValuesBeyondTheirFieldAreToldWhenTheFileIsRead)
{
    EngineBench bench("kinds.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    const std::uint32_t clock = ICDUiLoopObject::cyclePeriodOf(bench.message("Tx"));
    const std::vector<KindsRecord> records = {
        {"count", "AutoIncrement", {{"Start", "70000"}, {"Stop", "10"}, {"Step", "1"}, {"Clock cycles", "1"}},
         {"Start 70000 lies beyond what field 'count' holds (0 to 65535)"}},
        // Through the bottom of the range: the remainder of Start takes it below.
        {"small", "AutoIncrement", {{"Start", "-10"}, {"Stop", "-20"}, {"Step", "3"}, {"Clock cycles", "-2"}},
         {"Step 3 wraps the ramp to -32769, beyond what field 'small' holds (-32768 to 32767)",
          "Clock cycles -2 is not a count of clock ticks (0 to 2147483647)"}},
        {"total", "AutoIncrement", {{"Start", "0"}, {"Stop", "100"}, {"Step", "1"}, {"Clock cycles", "1"}}, {}},
        {"level", "Pulse", {{"Steady", "500"}, {"Clock cycles", "3"}},
         {"Steady 500 lies beyond what field 'level' holds (0 to 255); a pulse cannot put it back"}},
        {"flag", "Pulse", {{"Steady", "2"}, {"Clock cycles", "0"}},
         {"Steady 2 lies beyond what field 'flag' holds (0 to 1); the pulse puts back true",
          "Clock cycles 0 never ends a pulse: the steady value is not put back"}},
        {"mode", "Pulse", {{"Steady", "run"}, {"Clock cycles", "1"}}, {}},
        {"", "Loop", {{"Clock cycles", "2147483647"}},
         {"Clock cycles 2147483647 of " + std::to_string(clock) + " us make a period of " +
          std::to_string(2147483647ull * clock) +
          " us, beyond what message 'Tx' holds (up to 4294967294 us); its own period is 4294967294 us"}},
        {"", "JunctionMessageField",
         {{"junctions", "level|total"}, {"name", "x"}, {"type", "uint"}, {"encoding", "le"}, {"min", "-1"},
          {"max", "100"}, {"weight", "1"}, {"offsetvalue", "0"}, {"default", "5000000000"}},
         {"min -1 is not a uint number; the junction takes 0",
          "default 5000000000 lies beyond what the joined bits of 'x' hold (0 to 4294967295)"}},
    };
    readToldAndSavedAsWritten(bench.iface.handler.get(), records);
}

// Values of the file a kind's widgets cannot take as written (a chooser's
// text no item has, the names of inputs a junction cannot join, an enabled
// text other than "true" or "false"): each is told once as the file is
// read, the record is read on, and every save writes the file back byte
// for byte.
TEST_F(Manager, ValuesTheReadingCannotTakeAreToldAndSavedAsWritten)
{
    const std::string stay = "; it is kept as written and the field's widgets stay as they are";
    const std::string realKinds = "(<select>, Label, Entry, SpinBox ( double ))";
    const std::vector<KindsRecord> records = {
        {"real", "WidgetSelector", {{"Ui", "Slider"}}, {"Ui \"Slider\" is not one of the choices " + realKinds + stay},
         "true"},
        {"count", "WidgetSelector", {{"Ui", "spinbox"}},
         {"Ui \"spinbox\" is not one of the choices (<select>, Label, Entry, SpinBox, SpinBox ( double ), Knob, "
          "Slider, Progress Bar)" + stay},
         "true"},
        {"small", "WidgetSelector", {{"Ui", "SpinBox"}}, {}, "true"},
        {"real", "WidgetGeoCoordinate", {{"Type", "Latitud"}, {"Format", "DMS"}, {"Output", "Radians"}},
         {"Type \"Latitud\" is not one of the choices (<select>, Longitude, Latitude)" + stay,
          "Format \"DMS\" is not one of the choices (Degrees, Degrees Minutes, Degrees Minutes Seconds)" + stay,
          "Output \"Radians\" is not one of the choices (Degrees, Radiants)" + stay},
         "true"},
        {"", "JunctionMessageField",
         {{"junctions", "level|gone"}, {"name", "x"}, {"type", "uint"}, {"encoding", "le"}, {"min", "0"},
          {"max", "100"}, {"weight", "1"}, {"offsetvalue", "0"}, {"default", "5"}},
         {"junctions \"level|gone\" names no field 'gone' in message 'Tx'; it is kept as written and the junction "
          "does not run"},
         "false", "ERROR: field does not exists\n"},
        {"", "Loop", {{"Clock cycles", "2"}},
         {"enabled \"True\" is neither \"true\" nor \"false\"; the automation is read as disabled and the text "
          "is kept as written"},
         "True"},
    };
    EngineBench bench("kinds.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    readToldAndSavedAsWritten(bench.iface.handler.get(), records);
}

// Attributes of a record and Attribute elements that no setting of its
// kind has, other elements, comments and a processing instruction in a
// record, on every kind: the reading tells each once, takes the record, and
// every save writes it back byte for byte.
TEST_F(Manager, WhatTheReadingDoesNotTakeOfARecordIsToldAndSavedAsWritten)
{
    const std::string colour =
        "attribute colour=\"red\" is not one a record has (enabled, field, drevik, message, type); it is kept as "
        "written";
    const std::vector<KindsRecord> records = {
        {"level", "AutoIncrement",
         {{"Start", "0"}, {"Speed", "fast"}, {"Stop", "10"}, {"Step", "1"}, {"Clock cycles", "1"}},
         {colour, "Attribute \"Speed\" is no setting of AutoIncrement (Start, Stop, Step, Clock cycles); it is kept "
                  "as written"},
         "true", "", " colour=\"red\""},
        {"", "Loop", {{nullptr, "<!-- a note -->"}, {"Clock cycles", "2"}, {"Clock cycles", "3"}},
         {"Attribute \"Clock cycles\" is given again; the first one is read, and this one is kept as written"}},
        {"flag", "Pulse", {{"Steady", "0"}, {"Clock cycles", "1"}, {nullptr, "<Note Kind='x'>a &amp; b</Note>"}},
         {"element <Note> is not read; it is kept as written", "element <History> is not read; it is kept as written"},
         "false", "", "",
         "\t\t<History at=\"1\"><![CDATA[?> <?quorvel-kept 99:x?>]]></History>\n"},
        {"", "Trigger", {{"Trigger Message", "Other"}, {"Delay", "5"}},
         {colour, "Attribute \"Delay\" is no setting of Trigger (Trigger Message); it is kept as written",
          "element <History> is not read; it is kept as written"},
         "false", "", " colour=\"red\"", "\t\t<History/>\n", "TxPeriodic"},
        {"small", "WidgetSelector", {{"Ui", "SpinBox"}, {"Ui2", "Knob"}},
         {"Attribute \"Ui2\" is no setting of WidgetSelector (Ui); it is kept as written"}, "true"},
        {"real", "WidgetGeoCoordinate",
         {{"Type", "Latitude"}, {"Format", "Degrees"}, {"Output", "Degrees"}, {"Datum", "WGS84"}},
         {"Attribute \"Datum\" is no setting of WidgetGeoCoordinate (Type, Format, Output); it is kept as written"},
         "true"},
        {"count", "Buzzer",
         {{"expression", "B"}, {"stylesheet", ""}, {"frequency", "440"}, {"duration (ms)", "100"},
          {"trigger", "1"}, {"volume", "3"}},
         {colour, "Attribute \"volume\" is no setting of Buzzer (expression, stylesheet, frequency, duration (ms), "
                  "trigger); it is kept as written"},
         "false", "", " colour='red'"},
        {"", "JunctionMessageField",
         {{"junctions", "level|total"}, {"name", "x"}, {"type", "uint"}, {"encoding", "le"}, {"min", "0"},
          {"max", "100"}, {"weight", "1"}, {"offsetvalue", "0"}, {"default", "5"}, {"unit", "m"}},
         {"Attribute \"unit\" is no setting of JunctionMessageField (junctions, name, type, encoding, min, max, "
          "weight, offsetvalue, default); it is kept as written"}},
    };
    EngineBench bench("kinds.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    readToldAndSavedAsWritten(bench.iface.handler.get(), records);
}

// A record read with what the reading does not take, changed through the
// manager: each save changes in the file only the value the user changed,
// and a record removed takes only its own bytes with it.
TEST_F(Manager, AChangeThroughTheManagerChangesOnlyItsValueInTheFile)
{
    const std::vector<KindsRecord> records = {
        {"level", "AutoIncrement",
         {{"Start", "0"}, {"Speed", "fast"}, {"Stop", "10"}, {"Step", "1"}, {"Clock cycles", "1"}},
         {},
         "false", "", " colour='red'"},
        {"", "Loop", {{nullptr, "<!-- a note -->"}, {"Clock cycles", "2"}, {"Clock cycles", "3"}}, {}, "true"},
        {"flag", "Pulse", {{"Steady", "0"}, {"Clock cycles", "1"}, {nullptr, "<Note>a &amp; b</Note>"}}, {}, "false",
         "", "", "\t\t<History/>\n"},
    };
    QByteArray text = kindsFile(records, path("auto.xml").toStdString()).first;
    writeFile(path("auto.xml"), text);
    useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
    EngineBench bench("kinds.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    ASSERT_TRUE(readQuietly(bench.iface.handler.get()));

    // Enabled in the table.
    ASSERT_TRUE(mgr->setRowEnabled(0, true));
    ASSERT_TRUE(saveQuietly());
    text.replace("enabled=\"false\" colour='red'", "enabled=\"true\" colour='red'");
    EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());

    // A setting changed in the automation's dialog.
    setClockCycles(mgr.get(), 1, 5);
    ASSERT_TRUE(saveQuietly());
    text.replace("<Attribute Name=\"Clock cycles\">2</Attribute>", "<Attribute Name=\"Clock cycles\">5</Attribute>");
    EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());

    // A record removed.
    ASSERT_TRUE(mgr->remove(2));
    ASSERT_TRUE(saveQuietly());
    text.remove(text.indexOf("\t<ICDObject enabled=\"false\" field=\"flag\""),
                text.indexOf("</ICDObject>\n", text.indexOf("field=\"flag\"")) + 13 -
                    text.indexOf("\t<ICDObject enabled=\"false\" field=\"flag\""));
    EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());
    ASSERT_TRUE(saveQuietly());
    EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());
    mgr.reset();
}

// Values the file writes otherwise than a save writes them (blanks around a
// number, a number over lines, a comment or a CDATA section in a value) are
// read as their numbers and stay as written, by a save with no change and by
// saves of other changes, until the value itself is changed.
TEST_F(Manager, ValuesWrittenOtherwiseStayAsWrittenUntilChanged)
{
    const std::vector<KindsRecord> records = {
        {"level", "AutoIncrement",
         {{"Start", " 1 "}, {"Stop", "\n\t\t\t\t10\n\t\t\t"}, {"Step", "1<!-- one -->"},
          {"Clock cycles", "<![CDATA[2]]>"}},
         {}},
        {"", "Loop", {{"Clock cycles", " 3\t"}}, {}, "true"},
    };
    QByteArray text = kindsFile(records, path("auto.xml").toStdString()).first;
    writeFile(path("auto.xml"), text);
    useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
    EngineBench bench("kinds.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    ASSERT_TRUE(readQuietly(bench.iface.handler.get()));
    ASSERT_EQ(mgr->model()->rowCount(), 2);
    auto* ramp = static_cast<QAutoIncrementObject*>(mgr->recordAt(0, 3)->_automation);
    EXPECT_EQ(ramp->startBox()->value(), 1);
    EXPECT_EQ(ramp->stopBox()->value(), 10);
    EXPECT_EQ(ramp->cyclesBox()->value(), 2);

    mgr->onChanges();
    ASSERT_TRUE(saveQuietly());
    EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());

    ASSERT_TRUE(mgr->setRowEnabled(0, true));
    ASSERT_TRUE(saveQuietly());
    text.replace("<ICDObject enabled=\"false\" field=\"level\"", "<ICDObject enabled=\"true\" field=\"level\"");
    EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());

    setClockCycles(mgr.get(), 1, 5);
    ASSERT_TRUE(saveQuietly());
    text.replace("<Attribute Name=\"Clock cycles\"> 3\t</Attribute>", "<Attribute Name=\"Clock cycles\">5</Attribute>");
    EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());
    mgr.reset();
}

// The text of a file a run read stays the user's outside what the run
// changed: its declaration, the root's start tag, comments, blank lines,
// line ends, a byte order mark, its encoding and its character references.
// Saved with no change it is byte for byte what it was; with a value
// changed, a record removed and one added, only those bytes differ, the new
// record after the last one in the layout of a new file, its names and
// values in the file's encoding (a character it lacks as a reference), and
// the next run reads them.
TEST_F(Manager, ASaveChangesOnlyWhatTheRunChangedInTheFile)
{
    struct Case {
        const char* title;
        QByteArray head;        // the bytes before the first comment
        QByteArray root;        // the root's start tag
        QByteArray lineEnd;
        QByteArray e, a;        // how the file's records write "é" and "ä"
        QByteArray eNow, aNow;  // how a save writes them
        QByteArray euro;        // how a save writes "€"
    };
    const QByteArray eUtf8 = "\xC3\xA9", aUtf8 = "\xC3\xA4", euroUtf8 = "\xE2\x82\xAC";
    const std::vector<Case> cases = {
        {"references in UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", "<ICDObjects>", "\n", "&#233;",
         "&#xE4;", eUtf8, aUtf8, euroUtf8},
        {"standalone, root attributes, CRLF", "<?xml version='1.0' standalone='yes' ?>\n",
         "<ICDObjects version=\"2\" note='kept &amp; told'>", "\r\n", eUtf8, aUtf8, eUtf8, aUtf8, euroUtf8},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\"?>\n", "<ICDObjects >", "\n",
         "\xE9", "\xE4", "\xE9", "\xE4", "&#8364;"},
        {"ISO-8859-1, CRLF", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n", "<ICDObjects>", "\r\n", "\xE9",
         "&#228;", "\xE9", "\xE4", "&#8364;"},
        {"a byte order mark and no declaration", "\xEF\xBB\xBF", "<ICDObjects>", "\n", eUtf8, aUtf8, eUtf8, aUtf8,
         euroUtf8},
    };
    // The file, with the first record's Count, and with or without the
    // second record and the one a run adds.
    const auto fileOf = [](const Case& c, const QByteArray& count, bool second, bool added) {
        const QByteArray target = "field=\"temp" + c.e + "rature\" drevik=\"B" + c.a + "nk\" message=\"R" + c.e +
                                  "glage\"";
        QByteArray text = c.head + "<!-- the bench's automations -->\n" + c.root + "\n\n  <!-- a ramp -->\n" +
                          "  <ICDObject enabled=\"true\" " + target +
                          " type=\"Counter\"><Attributes><Attribute Name=\"Count\">" + count +
                          "</Attribute><Attribute Name=\"Mode\">caf" + c.e + "</Attribute></Attributes></ICDObject>\n";
        if (second)
            text += "  <ICDObject enabled=\"false\" " + target + " type=\"Marker\">\n    <Attributes>\n"
                    "      <Attribute Name=\"Count\">1</Attribute>\n      <Attribute Name=\"Mode\"/>\n"
                    "    </Attributes>\n  </ICDObject>\n";
        text += "\n  <ICDObject enabled='true' drevik='B" + c.a + "nk' message='R" + c.e +
                "glage' type='Tap'><Attributes><Attribute Name='Count'>x</Attribute><Attribute Name='Mode'>y"
                "</Attribute></Attributes></ICDObject>\n";
        if (added)
            text += "\t<ICDObject enabled=\"false\" field=\"\" drevik=\"B" + c.aNow + "nk\" message=\"R" + c.eNow +
                    "glage\" type=\"Counter\">\n\t\t<Attributes>\n\t\t\t<Attribute Name=\"Count\">7 " + c.eNow +
                    "</Attribute>\n\t\t\t<Attribute Name=\"Mode\"/>\n\t\t</Attributes>\n\t</ICDObject>\n";
        text += "  <!-- the end -->\n</ICDObjects>\n<!-- after the root -->\n";
        return text.replace("\n", c.lineEnd);
    };
    EngineBench bench("texts.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    ICDMessage* reglage = bench.message("R\xC3\xA9glage");
    ASSERT_NE(reglage, nullptr);
    const QString e = QString::fromUtf8(eUtf8);
    const auto session = [&](bool* read) {
        mgr = std::make_unique<QAutomationsManager>(QList<Drevik*>{bench.iface.handler.get()});
        ::testing::internal::CaptureStderr();
        stdoutOf([&] { *read = mgr->read(); });
        return ::testing::internal::GetCapturedStderr();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QByteArray file = fileOf(c, "3", true, false);
        writeFile(path("auto.xml"), file);
        useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");

        // Read, run and saved twice as it is.
        bool read = false;
        EXPECT_EQ(session(&read), "");
        EXPECT_TRUE(read);
        ASSERT_EQ(mgr->model()->rowCount(), 3);
        EXPECT_EQ(automationOf(mgr->recordAt(0, 3))->edit(1)->text(), "caf" + e);
        mgr->onChanges();
        stdoutOf([&] {
            mgr->apply();
            mgr->run();
        });
        ASSERT_TRUE(saveQuietly());
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), file.toStdString());
        ASSERT_TRUE(saveQuietly());
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), file.toStdString());

        // A value changed, the second record removed, a record added.
        automationOf(mgr->recordAt(0, 3))->edit(0)->setText(QString::fromUtf8("4" + euroUtf8));
        ASSERT_TRUE(mgr->remove(1));
        auto* record = new QAutomationProxy(bench.iface.handler.get(), reglage, QString(), mgr.get());
        stdoutOf([&] { ASSERT_TRUE(record->setAutomationType("Counter")); });
        record->setEnable(false);
        automationOf(record)->edit(0)->setText("7 " + e);
        mgr->insertTableRow(bench.iface.handler.get(), reglage, QString(), record);
        ASSERT_TRUE(saveQuietly());
        const QByteArray changed = fileOf(c, "4" + c.euro, false, true);
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), changed.toStdString());
        ASSERT_TRUE(saveQuietly());
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), changed.toStdString());

        // The next run reads what the save wrote, and saves it as it is.
        EXPECT_EQ(session(&read), "");
        EXPECT_TRUE(read);
        ASSERT_EQ(mgr->model()->rowCount(), 3);
        EXPECT_EQ(automationOf(mgr->recordAt(0, 3))->edit(0)->text(), QString::fromUtf8("4" + euroUtf8));
        EXPECT_EQ(automationOf(mgr->recordAt(2, 3))->edit(0)->text(), "7 " + e);
        ASSERT_TRUE(saveQuietly());
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), changed.toStdString());
        mgr.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A record whose kind the run changed is written anew, in the layout of a
// new file, where its element stood; what stands around it stays.
TEST_F(Manager, ARecordOfAnotherKindIsWrittenAnewWhereItStood)
{
    const QByteArray file = "<ICDObjects>\r\n  <!-- first -->\r\n  " + recordXml("Tx", "4") +
                            " <!-- beside -->\r\n  " + recordXml("Report", "5") + "\r\n</ICDObjects>\r\n";
    writeFile(path("auto.xml"), file);
    useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
    make();
    stdoutOf([&] { ASSERT_TRUE(mgr->read()); });
    ASSERT_EQ(mgr->model()->rowCount(), 2);
    QAutomationProxy* record = mgr->recordAt(0, 3);
    stdoutOf([&] { ASSERT_TRUE(record->setAutomationType("Marker")); });
    automationOf(record)->edit(1)->setText("m");
    ASSERT_TRUE(mgr->write());
    QByteArray expected = file;
    expected.replace(recordXml("Tx", "4"),
                     "<ICDObject enabled=\"false\" field=\"level\" drevik=\"Bench\" message=\"Tx\" type=\"Marker\">\r\n"
                     "\t\t<Attributes>\r\n\t\t\t<Attribute Name=\"Count\"/>\r\n"
                     "\t\t\t<Attribute Name=\"Mode\">m</Attribute>\r\n\t\t</Attributes>\r\n\t</ICDObject>");
    EXPECT_EQ(bytes(path("auto.xml")).toStdString(), expected.toStdString());
}

// A record added to a file that holds none goes inside its root, in the
// layout of a new file, whatever the root's form; a file without a root
// gets one after its text. Removing every record leaves the rest as it was.
TEST_F(Manager, RecordsAddedToAFileWithoutRecordsGoInItsRoot)
{
    const QByteArray head = QByteArray(AutomationsDocument::DECLARATION) + "\n";
    const QByteArray record = "\t<ICDObject enabled=\"true\" field=\"level\" drevik=\"Bench\" message=\"Tx\" "
                              "type=\"Counter\">\n\t\t<Attributes>\n\t\t\t<Attribute Name=\"Count\">2</Attribute>\n"
                              "\t\t\t<Attribute Name=\"Mode\"/>\n\t\t</Attributes>\n\t</ICDObject>\n";
    const QByteArray inRoot = head + "<ICDObjects>\n" + record + "</ICDObjects>\n\n";
    struct Case {
        const char* title;
        QByteArray file, withRecord;
    };
    const Case cases[] = {
        {"an empty root, as an empty table saves it", head + "<ICDObjects/>\n\n", inRoot},
        {"start and end tag on one line", head + "<ICDObjects></ICDObjects>\n\n", inRoot},
        {"the end tag on a line of its own", head + "<ICDObjects>\n</ICDObjects>\n\n", inRoot},
        {"a comment in the root",
         head + "<ICDObjects a='1' >\n  <!-- none yet -->\n  </ICDObjects>\n",
         head + "<ICDObjects a='1' >\n  <!-- none yet -->\n" + record + "  </ICDObjects>\n"},
        {"an empty root with a blank", "<ICDObjects />", "<ICDObjects >\n" + record + "</ICDObjects>"},
        {"no root", head + "<!-- to come -->", head + "<!-- to come -->\n<ICDObjects>\n" + record + "</ICDObjects>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(path("auto.xml"), c.file);
        useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
        make();
        stdoutOf([&] { mgr->read(); });
        ASSERT_EQ(mgr->model()->rowCount(), 0);
        ASSERT_TRUE(mgr->write());
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), c.file.toStdString()) << "saved as it was";

        automationOf(addRow("Tx", "level", "Counter"))->edit(0)->setText("2");
        ASSERT_TRUE(mgr->write());
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), c.withRecord.toStdString());

        // The next run reads the record; without it, the file is as it was.
        make();
        stdoutOf([&] { EXPECT_TRUE(mgr->read()); });
        ASSERT_EQ(mgr->model()->rowCount(), 1);
        EXPECT_EQ(automationOf(mgr->recordAt(0, 3))->edit(0)->text(), "2");
        ASSERT_TRUE(mgr->remove(0));
        ASSERT_TRUE(mgr->write());
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(),
                  QByteArray(c.withRecord).replace(record, "").toStdString());
        mgr.reset();
    }
}

}  // namespace

namespace {

// What a standard XML reader reads of a saved file's one record: its field
// attribute, then the text of each Attribute element.
QStringList readByStandardReader(const QByteArray& saved)
{
    QStringList found;
    QXmlStreamReader reader(saved);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("ICDObject"))
            found << reader.attributes().value("field").toString();
        else if (reader.name() == QLatin1String("Attribute"))
            found << reader.readElementText();
    }
    if (reader.hasError())
        found << "error: " + reader.errorString();
    return found;
}

}  // namespace

// The file's text is its characters: references to characters beyond ASCII
// (in values and in the names the record's attributes give), the encoding
// the declaration names, or raw UTF-8. The automation holds and runs those
// characters, and the save writes them in UTF-8, never as U+FFFD.
TEST_F(Manager, TextsOfTheFileAreItsCharactersInTheRunAndTheSave)
{
    struct Case {
        const char* name;
        QByteArray declaration;
        QByteArray drevik, message, field, count, mode;
        QString countText, modeText;
    };
    const QString degrees = QString::fromUtf8("\xC2\xB0""C \xE2\x82\xAC \xE2\x82\xAC <&");
    const QString cafe = QString::fromUtf8("caf\xC3\xA9");
    const std::vector<Case> cases = {
        {"references", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", "B&#xE4;nk", "R&#233;glage",
         "temp&#233;rature", "&#176;C &#8364; &#x20AC; &lt;&amp;", "caf&#233;", degrees, cafe},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "B\xE4nk", "R\xE9glage",
         "temp\xE9rature", "caf\xE9 \xB0", "&#8364;\xB5", QString::fromUtf8("caf\xC3\xA9 \xC2\xB0"),
         QString::fromUtf8("\xE2\x82\xAC\xC2\xB5")},
        {"latin1 alias", "<?xml version='1.0' encoding='latin1'?>", "B\xE4nk", "R\xE9glage", "temp\xE9rature",
         "\xE9", "", QString::fromUtf8("\xC3\xA9"), ""},
        {"raw UTF-8", "", "B\xC3\xA4nk", "R\xC3\xA9glage", "temp\xC3\xA9rature",
         "\xC2\xB0""C \xE2\x82\xAC", "\xCE\xA9", QString::fromUtf8("\xC2\xB0""C \xE2\x82\xAC"),
         QString::fromUtf8("\xCE\xA9")},
        // CDATA, the natural way to write "<" in an expression: its text is
        // the value, also beside plain text.
        {"CDATA", "", "B\xC3\xA4nk", "R\xC3\xA9glage", "temp\xC3\xA9rature", "<![CDATA[a < b && c > 0]]>",
         "x <![CDATA[<]]> y &amp; <![CDATA[\xC2\xB0]]>", "a < b && c > 0", QString::fromUtf8("x < y & \xC2\xB0")},
    };
    EngineBench bench("texts.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    const QString field = QString::fromUtf8("temp\xC3\xA9rature");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("auto.xml"), c.declaration + "\n<ICDObjects>\n\t<ICDObject enabled=\"true\" field=\"" +
                                        c.field + "\" drevik=\"" + c.drevik + "\" message=\"" + c.message +
                                        "\" type=\"Counter\"><Attributes><Attribute Name=\"Count\">" + c.count +
                                        "</Attribute><Attribute Name=\"Mode\">" + c.mode +
                                        "</Attribute></Attributes></ICDObject>\n</ICDObjects>\n");
        useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
        mgr = std::make_unique<QAutomationsManager>(QList<Drevik*>{bench.iface.handler.get()});
        ::testing::internal::CaptureStderr();
        bool read = false;
        stdoutOf([&] { read = mgr->read(); });
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(read) << said;
        ASSERT_EQ(mgr->model()->rowCount(), 1);
        QAutomationProxy* record = mgr->recordAt(0, QAutomationsManager::AutomationColumn);
        EXPECT_EQ(record->_field, field);
        FakeAutomation* automation = automationOf(record);
        record->exec();
        EXPECT_EQ(automation->accepted, (QStringList{c.countText, c.modeText})) << "what runs";

        ASSERT_TRUE(mgr->write());
        const QByteArray saved = bytes(path("auto.xml"));
        EXPECT_TRUE(saved.startsWith(c.declaration + "\n<ICDObjects>"));
        EXPECT_FALSE(saved.contains("\xEF\xBF\xBD")) << saved.toStdString();
        EXPECT_EQ(readByStandardReader(saved), (QStringList{field, c.countText, c.modeText}));
        mgr.reset();
    }
}

// A file holding bytes its declared encoding does not have (a UTF-8 degree
// sign in a US-ASCII file, a lead byte without its trail byte) is told and
// kept byte for byte, whatever the codec makes of the bytes; the same file
// with a character of the encoding reads.
TEST_F(Manager, BytesTheDeclaredEncodingLacksAreToldAndTheFileKept)
{
    struct Case {
        const char* encoding;
        QByteArray invalid;
        QByteArray valid;
        QString validText;
    };
    const Case cases[] = {
        {"US-ASCII", "\xC2\xB0""C", "deg C", "deg C"},
        {"Shift_JIS", "\x81\x20", "\x93\xFA\x96\x7B", QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC")},
        {"EUC-JP", "\xA1\x20", "\xC6\xFC\xCB\xDC", QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC")},
        {"GB18030", "\x81\x20", "\xD6\xD0\xCE\xC4", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87")},
        {"Big5", "\xA1\x20", "\xA4\xA4\xA4\xE5", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87")},
        {"ISO-8859-5", "\xB0", "\xB0", QString::fromUtf8("\xD0\x90")},
    };
    const auto fileWith = [](const char* encoding, const QByteArray& mode) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding +
               "\"?>\n<ICDObjects>\n\t<ICDObject enabled=\"true\" field=\"level\" drevik=\"Bench\" "
               "message=\"Tx\" type=\"Counter\"><Attributes><Attribute Name=\"Count\">3</Attribute>"
               "<Attribute Name=\"Mode\">" +
               mode + "</Attribute></Attributes></ICDObject>\n</ICDObjects>\n";
    };
    const std::string file = path("auto.xml").toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        QTextCodec* codec = QTextCodec::codecForName(c.encoding);
        ASSERT_NE(codec, nullptr);
        useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");

        // The valid file reads, and the character is what runs.
        writeFile(path("auto.xml"), fileWith(c.encoding, c.valid));
        make();
        bool read = false;
        ::testing::internal::CaptureStderr();
        stdoutOf([&] { read = mgr->read(); });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(read);
        ASSERT_EQ(mgr->model()->rowCount(), 1);
        QAutomationProxy* record = mgr->recordAt(0, QAutomationsManager::AutomationColumn);
        record->exec();
        EXPECT_EQ(automationOf(record)->accepted, (QStringList{"3", c.validText}));
        mgr.reset();

        // ISO-8859-5 has every byte: the row only shows the check takes it.
        if (c.invalid == c.valid)
            continue;
        const QByteArray invalid = fileWith(c.encoding, c.invalid);
        writeFile(path("auto.xml"), invalid);
        make();
        ::testing::internal::CaptureStderr();
        stdoutOf([&] { read = mgr->read(); });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Automations file " + file + " not read: its bytes are not valid " + codec->name().toStdString() +
                      "\n");
        EXPECT_FALSE(read);
        EXPECT_EQ(mgr->model()->rowCount(), 0);
        addRow("Tx", "level", "Counter");
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(mgr->write());
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(bytes(path("auto.xml")), invalid);
        mgr.reset();
    }
}

// A value no box of the automation can hold (a steady name of no entry of
// the enumeration, in any case; not-a-number or an infinity for a ramp's
// number) refuses its record: it is told, and the save keeps it as it was.
TEST_F(Manager, ValuesNoBoxHoldsRefuseTheirRecord)
{
    const auto pulse = [](const char* steady) {
        return QByteArray("<ICDObject enabled=\"false\" field=\"mode\" drevik=\"Kinds\" message=\"Tx\" type=\"Pulse\">"
                          "<Attributes><Attribute Name=\"Steady\">") +
               steady + "</Attribute><Attribute Name=\"Clock cycles\">3</Attribute></Attributes></ICDObject>";
    };
    const auto ramp = [](const char* start, const char* stop, const char* step) {
        return QByteArray("<ICDObject enabled=\"false\" field=\"real\" drevik=\"Kinds\" message=\"Tx\" "
                          "type=\"AutoIncrement\"><Attributes><Attribute Name=\"Start\">") +
               start + "</Attribute><Attribute Name=\"Stop\">" + stop + "</Attribute><Attribute Name=\"Step\">" +
               step + "</Attribute><Attribute Name=\"Clock cycles\">1</Attribute></Attributes></ICDObject>";
    };
    struct Case {
        QByteArray record;
        const char* target;
    };
    const std::vector<Case> cases = {
        {pulse("turbo"), "Pulse on Kinds/Tx/mode"},     {pulse("FAULT"), "Pulse on Kinds/Tx/mode"},
        {ramp("nan", "10", "1"), "AutoIncrement on Kinds/Tx/real"},
        {ramp("0", "inf", "1"), "AutoIncrement on Kinds/Tx/real"},
        {ramp("0", "10", "-inf"), "AutoIncrement on Kinds/Tx/real"},
    };
    EngineBench bench("kinds.xml");
    ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
    const std::string file = path("auto.xml").toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.toStdString());
        const QByteArray text = "<ICDObjects>\n" + c.record + "\n</ICDObjects>\n";
        writeFile(path("auto.xml"), text);
        useIni(path("session.ini"))->setValue("Automations/Script", "auto.xml");
        mgr = std::make_unique<QAutomationsManager>(QList<Drevik*>{bench.iface.handler.get()});
        ::testing::internal::CaptureStderr();
        stdoutOf([&] { EXPECT_FALSE(mgr->read()); });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Automation record 1 (" + std::string(c.target) + ") of " + file +
                      " not read: an attribute is missing or holds a value its widget refuses\n");
        EXPECT_EQ(mgr->model()->rowCount(), 0);
        ASSERT_TRUE(mgr->write());
        EXPECT_EQ(bytes(path("auto.xml")).toStdString(), text.toStdString());
        mgr.reset();
    }
}
