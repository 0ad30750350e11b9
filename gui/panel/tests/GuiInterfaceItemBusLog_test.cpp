// The control panel's bus errors (LED, box, export), error injection switch
// and bus log, over a real handler and the recording fake driver.

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include "FileNameCodec.h"
#include "PanelFixture.h"
#include "QLedButton.h"
#include "QueuedCallCounter.h"

namespace {

using paneltest::PanelFixture;

class BusErrors : public PanelFixture {
protected:
    QComboBox* box() { return child<QComboBox>("bus_err_cb"); }
    int page() { return child<QStackedWidget>("err_stackedWidget")->currentIndex(); }
    QStringList exported()
    {
        const QString path = tmp.filePath(QString("errors%1.txt").arg(++_exports));
        dialogs.answerText(path);
        child<QToolButton>("bus_errors_export_tb")->click();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {"<not written>"};
        QStringList lines = QString::fromLocal8Bit(f.readAll()).split('\n');
        EXPECT_EQ(lines.takeLast(), "");  // every line ends with a line end
        return lines;
    }
    // One bus error from a driver thread, delivered and shown.
    void raise(const std::string& text, _bus_error_severity severity)
    {
        std::thread driverThread([&] { handler->OnBusError(text, severity); });
        driverThread.join();
        settle();
    }

private:
    int _exports = 0;
};

TEST_F(BusErrors, TwentyFiveErrorsRotateInTheBoxAndAllAreExported)
{
    driver.setCounters(0, 0, 7);
    QStringList expected;
    for (int i = 1; i <= 25; ++i) {
        raise("error " + std::to_string(i), BUS_ERROR_HIGH);
        expected << QString("[All: %1, Bus: 7] Msg:error %1").arg(i);
    }
    ASSERT_EQ(box()->count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(box()->itemText(i), expected[i < 5 ? 20 + i : i]) << "item " << i;
    EXPECT_EQ(box()->currentIndex(), 4);
    EXPECT_EQ(box()->currentText(), expected.last());

    handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    settle();
    EXPECT_EQ(child<QSpinBox>("msgErr")->value(), 25);

    EXPECT_EQ(exported(), expected);
    child<QToolButton>("bus_error_clear_tb")->click();
    EXPECT_EQ(box()->count(), 0);
    EXPECT_EQ(exported(), expected);

    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, QICDMessageBox::Dialog::SaveFile);
    EXPECT_EQ(asked[0].title, "Select file to save bus error log");
    EXPECT_EQ(asked[0].dir, QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0));
    EXPECT_EQ(asked[0].filter, "");

    // A cancelled dialog writes nothing and says nothing. A file that cannot
    // be written is told of on the error stream and in a box, with the
    // reason.
    child<QToolButton>("bus_errors_export_tb")->click();
    const QString nowhere = tmp.filePath("no/such/folder/errors.txt");
    dialogs.answerText(nowhere);
    ::testing::internal::CaptureStderr();
    child<QToolButton>("bus_errors_export_tb")->click();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const QString told = "Cannot export the bus errors to " + nowhere + ": No such file or directory";
    EXPECT_EQ(err.rfind(told.toStdString() + "\n", 0), 0u) << err;
    ASSERT_EQ(dialogs.askedCount(), 5u);
    const QICDMessageBox::Dialog box = dialogs.asked().back();
    EXPECT_EQ(box.kind, QICDMessageBox::Dialog::Message);
    EXPECT_EQ(box.parent, panel.get());
    EXPECT_EQ(box.title, QCoreApplication::applicationName() + " Error");
    EXPECT_EQ(box.text, told);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    // A FIFO chosen (as a socket or a device) is refused with its kind, never
    // replaced by a file.
    const QString fifo = tmp.filePath("errors.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    dialogs.answerText(fifo);
    ::testing::internal::CaptureStderr();
    child<QToolButton>("bus_errors_export_tb")->click();
    const std::string refused = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.rfind("Cannot export the bus errors to " + fifo.toStdString() + ": it is a FIFO\n", 0), 0u)
        << refused;
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The list an export writes keeps the last kBusErrorListBound entries: the
// oldest go, the first drop is told once on the error stream, the export
// begins with the count of entries dropped, and the box rotates on.
TEST_F(BusErrors, TheListKeepsItsBoundAndTheExportTellsTheDrops)
{
    const int bound = GuiInterfaceItem::kBusErrorListBound;
    EXPECT_EQ(bound, 10000);
    const int total = bound + 25;
    auto add = [&](int i) {
        QMetaObject::invokeMethod(panel.get(), "addBusErrorItemSlot", Qt::DirectConnection,
                                  Q_ARG(QString, QString("entry %1").arg(i)));
    };
    for (int i = 1; i <= bound; ++i)
        add(i);
    QStringList whole = exported();
    ASSERT_EQ(whole.size(), bound);
    EXPECT_EQ(whole.first(), "entry 1");

    ::testing::internal::CaptureStderr();
    for (int i = bound + 1; i <= total; ++i)
        add(i);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "Bus errors of interface '" + handler->getName() +
                        "': the list keeps the last 10000 entries, older ones are dropped (the export tells how many)\n");

    const QStringList lines = exported();
    ASSERT_EQ(lines.size(), bound + 1);
    EXPECT_EQ(lines[0], "[25 earlier bus errors were dropped: the list keeps the last 10000]");
    EXPECT_EQ(lines[1], "entry 26");
    EXPECT_EQ(lines.last(), QString("entry %1").arg(total));
    // The box goes on rotating by each entry's own place.
    ASSERT_EQ(box()->count(), 20);
    EXPECT_EQ(box()->currentIndex(), (total - 1) % 20);
    EXPECT_EQ(box()->currentText(), QString("entry %1").arg(total));
}

// Errors keep coming while the GUI thread takes nothing (a driver refusing
// every frame, the window busy): what waits for the GUI thread stays one
// hand-over, however many errors came, and holds no more entries than the
// list keeps. When the GUI thread takes it, the list and the box read as if
// it had taken every error, the older ones counted as dropped.
TEST_F(BusErrors, ErrorsTheWindowHasNotTakenYetWaitInOneBoundedHandOver)
{
    const int bound = GuiInterfaceItem::kBusErrorListBound;
    const int errors = 3 * bound;
    std::thread driverThread([&] {
        for (int i = 1; i <= errors; ++i)
            handler->OnBusError("E" + std::to_string(i), BUS_ERROR_HIGH);
    });
    driverThread.join();
    // Every error delivered, the GUI thread's events left alone meanwhile.
    const std::size_t before = recorder.count(kFence);
    handler->sendICDEvent(kFence);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recorder.count(kFence) == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(recorder.count(kFence), before);

    QueuedCallCounter calls;
    panel->installEventFilter(&calls);
    ::testing::internal::CaptureStderr();
    QCoreApplication::processEvents();
    const std::string told = ::testing::internal::GetCapturedStderr();
    panel->removeEventFilter(&calls);
    EXPECT_LE(calls.count, 2);
    EXPECT_EQ(told, "Bus errors of interface '" + handler->getName() +
                        "': the list keeps the last 10000 entries, older ones are dropped (the export tells how many)\n");
    EXPECT_EQ(page(), 2);

    const QStringList lines = exported();
    ASSERT_EQ(lines.size(), bound + 1);
    EXPECT_EQ(lines[0], "[20000 earlier bus errors were dropped: the list keeps the last 10000]");
    EXPECT_TRUE(lines[1].startsWith("[All: 20001, ") && lines[1].endsWith("Msg:E20001")) << lines[1].toStdString();
    EXPECT_TRUE(lines.last().startsWith("[All: 30000, ") && lines.last().endsWith("Msg:E30000"))
        << lines.last().toStdString();
    ASSERT_EQ(box()->count(), 20);
    EXPECT_EQ(box()->currentIndex(), (errors - 1) % 20);
    EXPECT_EQ(box()->currentText(), lines.last());
}

// Errors arriving faster than the GUI thread takes them land in the same
// places: each entry by its own position.
TEST_F(BusErrors, ABurstRotatesTheSameWay)
{
    std::thread driverThread([&] {
        for (int i = 1; i <= 25; ++i)
            handler->OnBusError("burst", BUS_ERROR_HIGH);
    });
    driverThread.join();
    settle();
    ASSERT_EQ(box()->count(), 20);
    for (int i = 0; i < 20; ++i) {
        const int entry = i < 5 ? 21 + i : 1 + i;
        EXPECT_TRUE(box()->itemText(i).startsWith(QString("[All: %1,").arg(entry))) << box()->itemText(i).toStdString();
    }
    EXPECT_EQ(box()->currentIndex(), 4);
}

// Every entry and exported line reads the error it stands for, as the
// driver raised and counted it: a back-to-back burst and a steady 3,000 a
// second, each against the driver's own sequence of texts. Entries may be
// fewer than errors (the queue drops low ones while many wait), never
// another error's text.
TEST_F(BusErrors, EachEntryReadsItsOwnErrorAsTheDriverRaisedIt)
{
    auto text = [](int i) { return QString("E%1").arg(i, 6, 10, QChar('0')); };
    const struct {
        const char* name;
        int errors;
        std::chrono::microseconds pace;
    } cases[] = {{"back to back", 5, std::chrono::microseconds(0)},
                 {"3,000 a second", 300, std::chrono::microseconds(333)}};
    int first = 0;
    int entries = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver's own record: what each error says, as it counted it.
        QStringList raised;
        std::vector<bool> high;
        std::thread driverThread([&] {
            auto next = std::chrono::steady_clock::now();
            for (int i = first; i < first + c.errors; ++i) {
                driver.setCounters(0, 0, i + 1);
                high.push_back(i % 3 != 0);
                handler->OnBusError(text(i).toStdString(), high.back() ? BUS_ERROR_HIGH : BUS_ERROR_LOW);
                raised << QString("Bus: %1] Msg:%2").arg(i + 1).arg(text(i));
                std::this_thread::sleep_until(next += c.pace);
            }
        });
        driverThread.join();
        settle();
        first += c.errors;

        // The entries of this round, in the driver's order, each its own
        // error; the high ones all there.
        const QStringList lines = exported().mid(entries);
        int at = -1;
        for (const QString& line : lines) {
            ++entries;
            ASSERT_TRUE(line.startsWith(QString("[All: %1, ").arg(entries))) << line.toStdString();
            const int found = raised.indexOf(line.mid(line.indexOf("Bus: ")), at + 1);
            ASSERT_GT(found, at) << line.toStdString() << " is not an error raised after the one before";
            for (int skipped = at + 1; skipped < found; ++skipped)
                EXPECT_FALSE(high[skipped]) << raised[skipped].toStdString() << " has no entry";
            at = found;
        }
        for (int skipped = at + 1; skipped < raised.size(); ++skipped)
            EXPECT_FALSE(high[skipped]) << raised[skipped].toStdString() << " has no entry";
        if (c.pace.count() == 0)
            EXPECT_EQ(lines.size(), c.errors);
    }
}

TEST_F(BusErrors, LedShowsTheSeverityAndReturnsOneSecondAfterTheLast)
{
    const std::pair<_bus_error_severity, int> pages[] = {
        {BUS_ERROR_NONE, 0}, {BUS_ERROR_LOW, 1}, {BUS_ERROR_MEDIUM, 1}, {BUS_ERROR_HIGH, 2}};
    for (auto [severity, expected] : pages) {
        raise("e", severity);
        EXPECT_EQ(page(), expected) << "severity " << severity;
    }
    raise("high", BUS_ERROR_HIGH);
    EXPECT_EQ(page(), 2);
    raise("low", BUS_ERROR_LOW);
    QElapsedTimer sinceLow;
    sinceLow.start();
    EXPECT_EQ(page(), 1);
    ASSERT_TRUE(waitFor([&] { return page() == 0; }));
    // A coarse one-second timer may fire up to 5 % early, never sooner.
    EXPECT_GE(sinceLow.elapsed(), 900);
}

class Injection : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        button()->setEnabled(true);  // as when the bus runs
    }
    QToolButton* button() { return child<QToolButton>("error_inject_toolButton"); }
    void choose(const QString& text)
    {
        for (QAction* a : button()->menu()->actions())
            if (a->text() == text)
                a->trigger();
        settle();
    }
    void toggle()
    {
        button()->click();
        settle();
    }
};

TEST_F(Injection, ChoiceAndSwitchReachTheBus)
{
    struct Step {
        const char* what;  // a menu entry to choose, or "toggle"
        int busIndex;
        const char* text;
        bool checked;
        std::size_t sets, resets;
    };
    const Step steps[] = {
        {"...", -1, "...", false, 0, 0},
        {"toggle", -1, "...", true, 1, 0},
        {"Corrupt", -1, "Corrupt", true, 1, 0},  // only the text changes while on
        {"toggle", -1, "Corrupt", false, 1, 1},
        {"toggle", 1, "Corrupt", true, 2, 1},
        {"Drop", 1, "Drop", true, 2, 1},
        {"toggle", 1, "Drop", false, 2, 2},
        {"toggle", 0, "Drop", true, 3, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (std::string(s.what) == "toggle")
            toggle();
        else
            choose(s.what);
        EXPECT_EQ(bus->getErrorInjection(), s.busIndex);
        EXPECT_EQ(button()->text(), s.text);
        EXPECT_EQ(button()->isChecked(), s.checked);
        EXPECT_EQ(recorder.count(ICD_EVENT_ONERRORINJECTIONSET), s.sets);
        EXPECT_EQ(recorder.count(ICD_EVENT_ONERRORINJECTIONRESET), s.resets);
    }
}

// Switched from elsewhere (a script): the panel follows the bus's index.
TEST_F(Injection, EventsFromElsewhereAreShown)
{
    ASSERT_TRUE(bus->setErrorInjection(1));
    handler->sendICDEvent(ICD_EVENT_ONERRORINJECTIONSET);
    settle();
    EXPECT_TRUE(button()->isChecked());
    EXPECT_EQ(button()->text(), "Corrupt");
    handler->sendICDEvent(ICD_EVENT_ONERRORINJECTIONRESET);
    settle();
    EXPECT_FALSE(button()->isChecked());
}

// The user's home is a fresh folder of the test's own, so the default log
// folder (the documents folder in it) does not exist yet and nothing is
// made in the real home.
class BusLog : public PanelFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        _saved_home = qgetenv("HOME");
        _saved_config = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        PanelFixture::SetUp();
    }
    void TearDown() override
    {
        PanelFixture::TearDown();
        qputenv("HOME", _saved_home);
        qputenv("XDG_CONFIG_HOME", _saved_config);
    }
    QString documents() const { return QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0); }
    QTemporaryDir home;

private:
    QByteArray _saved_home, _saved_config;

protected:
    QToolButton* button() { return child<QToolButton>("log_toolButton"); }
    QLedButton* led() { return dynamic_cast<QLedButton*>(child<QWidget>("log_toolIcon")); }
    bool running()
    {
        return button()->isChecked() && !button()->menu()->isEnabled();
    }
};

TEST_F(BusLog, StartsBlinksLocksItsModeAndStops)
{
    child<QAction>("actionLog2")->setChecked(true);
    button()->click();
    settle();
    ASSERT_EQ(item.logStarts.size(), 1u);
    EXPECT_EQ(item.logStarts[0].first, 2);
    EXPECT_EQ(item.logStarts[0].second, documents().toStdString());
    EXPECT_TRUE(running());
    // The LED blinks: it changes at least twice.
    int changes = 0;
    QObject::connect(led(), &QAbstractButton::toggled, [&] { ++changes; });
    ASSERT_TRUE(waitFor([&] { return changes >= 2; }));

    button()->click();
    settle();
    EXPECT_EQ(item.logStops, 1);
    EXPECT_FALSE(button()->isChecked());
    EXPECT_TRUE(button()->menu()->isEnabled());
    EXPECT_FALSE(led()->isChecked());
    changes = 0;
    QTest::qWait(700);  // longer than a blink: the LED stays off
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(dialogs.askedCount(), 0u);
}

TEST_F(BusLog, ALogAlreadyRunningIsOnlyShown)
{
    ASSERT_EQ(bus->logStart(1, "elsewhere"), 0);
    button()->click();
    settle();
    EXPECT_TRUE(item.logStarts.empty());
    EXPECT_TRUE(running());
}

TEST_F(BusLog, StartedAndStoppedFromElsewhereIsShown)
{
    item.buslogStart(3, "x");
    settle();
    EXPECT_TRUE(running());
    item.buslogStop();
    settle();
    EXPECT_FALSE(button()->isChecked());
    EXPECT_TRUE(button()->menu()->isEnabled());
}

// The first start makes the default folder, which the user's home may
// not hold yet, and the log runs there.
TEST_F(BusLog, TheFirstStartMakesTheMissingDefaultFolder)
{
    ASSERT_EQ(documents(), home.filePath("Documents"));
    ASSERT_FALSE(QFileInfo::exists(documents()));
    button()->click();
    settle();
    EXPECT_TRUE(QFileInfo(documents()).isDir());
    ASSERT_EQ(item.logStarts.size(), 1u);
    EXPECT_EQ(item.logStarts[0].second, documents().toStdString());
    EXPECT_TRUE(running());
    EXPECT_EQ(dialogs.askedCount(), 0u);
}

// A chosen folder whose name is not UTF-8 and that does not exist yet is
// made under its bytes, and the log is started there, not in the folder of
// the name's "?" rendering.
TEST_F(BusLog, AMissingFolderIsMadeUnderTheBytesOfItsName)
{
    FileNameCodec::install();  // as the program's application object does
    const QByteArray folder = QFile::encodeName(tmp.path()) + "/l\xe9gs";
    dialogs.answerText(QFile::decodeName(folder));
    child<QToolButton>("log_chooseDir")->click();
    button()->click();
    settle();
    struct stat info;
    EXPECT_TRUE(::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("l?gs")));
    ASSERT_EQ(item.logStarts.size(), 1u);
    EXPECT_EQ(item.logStarts[0].second, folder.toStdString());
    EXPECT_TRUE(running());
}

// A log that does not start says so with the folder and the reason, never
// with the last bus error, and the button goes back (which stops it again).
TEST_F(BusLog, AFailingStartSaysWhereAndWhy)
{
    handler->OnBusError("ERROR injected", BUS_ERROR_LOW);
    settle();
    QFile plain(tmp.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char* what;
        QString folder;  // empty: the default
        int driverResult;
        QString reason;
    };
    const Case cases[] = {
        {"driver refuses", QString(), -5, "the bus driver answered -5"},
        {"folder under a file", tmp.filePath("plain/logs"), 0, "Not a directory"},
    };
    int stops = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.folder.isEmpty()) {
            dialogs.answerText(c.folder);
            child<QToolButton>("log_chooseDir")->click();
        }
        const QString folder = c.folder.isEmpty() ? documents() : c.folder;
        driver.setStartLogResult(c.driverResult);
        const std::size_t before = dialogs.askedCount();
        button()->click();
        settle();
        const auto asked = dialogs.asked();
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_EQ(asked.back().text, "Unable to start the bus log in " + folder + ": " + c.reason);
        EXPECT_EQ(asked.back().icon, QMessageBox::Critical);
        EXPECT_EQ(asked.back().title, QCoreApplication::applicationName() + " Error");
        EXPECT_EQ(asked.back().buttons, QMessageBox::Ok);
        EXPECT_FALSE(button()->isChecked());
        EXPECT_TRUE(button()->menu()->isEnabled());
        EXPECT_EQ(item.logStops, ++stops);  // toggled back, which stops it again
    }
    EXPECT_EQ(item.logStarts.size(), 1u) << "no start in a folder that cannot be made";
}

TEST_F(BusLog, FolderChooserWithAndWithoutSettings)
{
    QToolButton* chooser = child<QToolButton>("log_chooseDir");
    const QString documents = this->documents();

    // Without settings: starts in the log folder; cancelled changes nothing.
    chooser->click();
    EXPECT_EQ(chooser->toolTip(), documents);
    dialogs.answerText(tmp.filePath("logs"));
    chooser->click();
    EXPECT_EQ(chooser->toolTip(), tmp.filePath("logs"));

    QSettings settings(tmp.filePath("session.ini"), QSettings::IniFormat);
    panel->setSettings(&settings);
    dialogs.answerText(tmp.filePath("other"));
    chooser->click();
    EXPECT_EQ(settings.value("Interface_0/CurrentLogPath").toString(), tmp.filePath("other"));
    settings.setValue("Interface_0/CurrentLogPath", tmp.filePath("stored"));
    chooser->click();  // cancelled: starts at the stored folder, keeps the folder
    EXPECT_EQ(chooser->toolTip(), tmp.filePath("other"));

    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 4u);
    for (const auto& d : asked) {
        EXPECT_EQ(d.kind, QICDMessageBox::Dialog::Folder);
        EXPECT_EQ(d.title, "Select dir to save bus logs");
    }
    EXPECT_EQ(asked[0].dir, documents);
    EXPECT_EQ(asked[1].dir, documents);
    EXPECT_EQ(asked[2].dir, tmp.filePath("logs"));
    EXPECT_EQ(asked[3].dir, tmp.filePath("stored"));

    // The next log goes to the chosen folder.
    button()->click();
    settle();
    ASSERT_EQ(item.logStarts.size(), 1u);
    EXPECT_EQ(item.logStarts[0].second, tmp.filePath("other").toStdString());
}

}  // namespace
