// The plug-in object and its entry points, loaded by path as the program
// loads tool plug-ins.

#include <QFile>
#include <QLibrary>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "AutomationTestSupport.h"
#include "ICDEvents.h"
#include "ICDPluginEntry.h"
#include "PyAutomationPluginAction.h"
#include "QAutomationProxy.h"
#include "QAutomationsManager.h"
#include "SarnothObject.h"
#include "WaitFor.h"
#include "support/ScriptedDialogs.h"

namespace {

using namespace autotest;

// Registered on a handler after the plug-in: once it has seen a bus start,
// the plug-in (registered before it on the same dispatcher) has too.
class BusStartProbe : public ICDUiObject {
public:
    // Counts the bus starts and ignores other events. The counter is atomic because the test
    // thread polls it in busStart while the handler may deliver the event on another thread.
    bool consumeICDEvent(unsigned int event, unsigned long) override
    {
        if (event == ICD_EVENT_ONBUSSTARTED)
            ++starts;
        return true;
    }
    std::atomic<int> starts{0};
};

// Holds the library and its three entry points. QLibrary does not unload when it is destroyed, so
// the plug-in's globals carry over from one test to the next; hence the destroy call in TearDown.
struct Entry {
    QLibrary library{SARNOTH_PLUGIN_PATH};
    onCreateFn create = nullptr;
    onDestroyFn destroy = nullptr;
    getPluginAPIVersionFn version = nullptr;
    bool load()
    {
        if (!library.load())
            return false;
        // resolve gives null for a symbol the library does not export, so load() fails unless all
        // three are found. The casts are unchecked: each type must match the signature of the
        // exported function.
        create = reinterpret_cast<onCreateFn>(library.resolve("onCreate"));
        destroy = reinterpret_cast<onDestroyFn>(library.resolve("onDestroy"));
        version = reinterpret_cast<getPluginAPIVersionFn>(library.resolve("getPluginAPIVersion"));
        return create && destroy && version;
    }
};

class Plugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();
        ASSERT_TRUE(entry.load()) << entry.library.errorString().toStdString();
        ASSERT_TRUE(tmp.isValid());
        // A second interface, of another name, over the same description.
        QFile in(TEST_DATA_DIR "/automations.xml");
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // The plug-in keys its handlers by name, so the copy needs its own name to stand beside
        // "Bench" instead of replacing it.
        QByteArray text = in.readAll().replace("name=\"Bench\"", "name=\"Annex\"");
        writeFile(tmp.filePath("annex.xml"), text);
        annex = std::make_unique<LoadedInterface>();
        stdoutOf([&] { ASSERT_TRUE(annex->load(tmp.filePath("annex.xml").toStdString())); });
    }
    void TearDown() override
    {
        // The plug-in object goes first, while the settings and the handlers it is registered on
        // still exist. With nothing made, or after a test that has already destroyed it, this call
        // does nothing.
        stdoutOf([&] { entry.destroy(); });
        // The property holds a bare pointer to the fixture's settings, so it is cleared before
        // they are deleted.
        app().setProperty("INI", QVariant());
        // Carries out pending deleteLater calls for all receivers now, while the annex handler is
        // still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        annex.reset();
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return; busStart is void
    // for the same reason.
    static void writeFile(const QString& file, const QByteArray& text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A session whose automations file holds the given records.
    void useAutomations(const QByteArray& records)
    {
        writeFile(tmp.filePath("automations.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ICDObjects>" + records + "</ICDObjects>\n");
        settings = std::make_unique<QSettings>(tmp.filePath("session.ini"), QSettings::IniFormat);
        settings->setValue("Automations/Script", "automations.xml");
        app().setProperty("INI", QVariant::fromValue(settings.get()));
    }
    // One enabled Counter record on the field "level" of message `m`. Its attribute values 1 and
    // "m" are what the automation is later expected to have accepted.
    static QByteArray counter(const char* interface, const char* m, const char* enabled = "true")
    {
        return QByteArray("<ICDObject enabled=\"") + enabled + "\" field=\"level\" drevik=\"" + interface +
               "\" message=\"" + m + "\" type=\"Counter\"><Attributes><Attribute Name=\"Count\">1</Attribute>"
               "<Attribute Name=\"Mode\">m</Attribute></Attributes></ICDObject>";
    }
    // Drops the line that the entry point prints. The result is null if the library hands out an
    // object of another type.
    SarnothObject* create()
    {
        SarnothObject* made = nullptr;
        stdoutOf([&] { made = dynamic_cast<SarnothObject*>(entry.create()); });
        return made;
    }
    // The record is taken from column 3 of the row. The static cast is unchecked: the row must
    // exist and its automation must be a FakeAutomation.
    static int executions(SarnothObject* plugin, int row)
    {
        return static_cast<FakeAutomation*>(plugin->manager()->recordAt(row, 3)->_automation)->executions;
    }
    // Starts the bus of `handler` and waits until the plug-in has taken the
    // event and the GUI thread has run what it posted.
    static void busStart(Drevik* handler, BusStartProbe& probe)
    {
        // Read before the event is sent, so that an earlier start on the same probe does not end
        // the wait: with starts at 1, the wait lasts until it reaches 2.
        const int before = probe.starts;
        handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        ASSERT_TRUE(waitFor([&] { return probe.starts > before; }));
        QCoreApplication::sendPostedEvents();
    }

    Entry entry;
    // Declared before `settings`, so it is destroyed after them: QSettings may still write
    // session.ini in its destructor and needs the folder.
    QTemporaryDir tmp;
    std::unique_ptr<LoadedInterface> annex;
    std::unique_ptr<QSettings> settings;
    ScriptedDialogs dialogs;
};

TEST_F(Plugin, EntryPointsMakeOneObjectAtATime)
{
    EXPECT_EQ(entry.version(), getPluginAPIVersion());

    std::string out = stdoutOf([&] { entry.destroy(); });
    EXPECT_EQ(out, "");  // nothing made yet
    ICDPluginObject* first = nullptr;
    ICDPluginObject* again = nullptr;
    out = stdoutOf([&] {
        first = entry.create();
        again = entry.create();
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    std::ostringstream address;
    address << static_cast<const void*>(first);
    // Each call prints the address, even the second, which makes no new object.
    EXPECT_EQ(out, "plugin " + address.str() + "\nplugin " + address.str() + "\n");
    // The test reads the library's own global here; both sides are compared as bare addresses.
    EXPECT_EQ(static_cast<void*>(plugin), static_cast<void*>(first));

    out = stdoutOf([&] {
        entry.destroy();
        entry.destroy();
    });
    // Two calls, one line: the first clears the global, so the second finds nothing to destroy.
    // The cleared global also lets the next create() make a fresh object.
    EXPECT_EQ(out, "destroying plugin " + address.str() + "\n");
    EXPECT_EQ(plugin, nullptr);

    SarnothObject* fresh = create();
    ASSERT_NE(fresh, nullptr);
    // The manager does not exist until start(), yet stop() may be called without it.
    EXPECT_EQ(fresh->manager(), nullptr);
    EXPECT_EQ(fresh->getName(), "Sarnoth");
    EXPECT_EQ(fresh->getVersion(), "[ 1.2.0 ]");
    EXPECT_EQ(stdoutOf([&] { fresh->stop(); }), "SarnothObject::stop()\n");
}

TEST_F(Plugin, ActionTable)
{
    SarnothObject* object = create();
    struct Row {
        unsigned int id;
        const char* name;
        ICDPluginActionKind kind;
        const char* help;
    };
    // Rows stand in index order. The help text is compared letter for letter, spelling included.
    const Row rows[] = {{1000, "Manage Automations", ACTION_KIND_COMMAND, ""},
                        {2010, "query", ACTION_KIND_CALLABLE, "not availlable..."},
                        {2011, "status", ACTION_KIND_CALLABLE, "not availlable..."},
                        {2012, "enable", ACTION_KIND_CALLABLE, "not availlable..."},
                        {2013, "save", ACTION_KIND_CALLABLE, "not availlable..."},
                        {2014, "import", ACTION_KIND_CALLABLE, "not availlable..."},
                        {2015, "remove", ACTION_KIND_CALLABLE, "not availlable..."}};
    // Fatal on a mismatch, since the loop below dereferences seven actions.
    ASSERT_EQ(object->getPluginActionSize(), 7u);
    for (unsigned int i = 0; i < 7; ++i) {
        ICDPluginAction* a = object->getPluginAction(i);
        EXPECT_EQ(a->getId(), rows[i].id);
        EXPECT_EQ(a->getName(), rows[i].name);
        EXPECT_EQ(a->getActionType(), ACTION_TYPE_NORMAL);
        EXPECT_EQ(a->getActionKind(), rows[i].kind);
        EXPECT_EQ(a->help(), rows[i].help);
        EXPECT_EQ(a->getParent(), nullptr);
        EXPECT_TRUE(a->children.empty());
        EXPECT_EQ(dynamic_cast<PyAutomationPluginAction*>(a) != nullptr, rows[i].kind == ACTION_KIND_CALLABLE);
    }
}

TEST_F(Plugin, TheMenuCommandStartsAndShowsTheManager)
{
    useAutomations(counter("Bench", "Tx"));
    SarnothObject* object = create();
    object->onSetDrevik(nullptr);
    EXPECT_TRUE(object->handlers().isEmpty());
    object->onSetDrevik(iface().handler.get());

    // A callable action's id does nothing here: no manager is made, neither in the object nor in
    // the pointer the Python actions share.
    object->onPluginAction(2010);
    EXPECT_EQ(object->manager(), nullptr);
    EXPECT_EQ(PyAutomationPluginAction::_mgr, nullptr);

    // Closes the manager once it shows as the active modal window.
    QString shownTitle;
    // Looks again every 5 ms, up to 6000 times, so it gives up after about 30 seconds. Comparing
    // with manager() keeps it from closing some other modal window.
    std::function<void(int)> closeWhenShown = [&](int tries) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal == object->manager()) {
            shownTitle = modal->windowTitle();
            modal->close();
        } else if (tries < 6000) {
            QTimer::singleShot(5, [&, tries] { closeWhenShown(tries + 1); });
        }
    };
    // Queued before the command, because onPluginAction blocks in the modal window; the timer
    // fires inside that window's event loop, and closing the window lets the call return.
    QTimer::singleShot(0, [&] { closeWhenShown(0); });
    stdoutOf([&] { object->onPluginAction(1000); });
    ASSERT_NE(object->manager(), nullptr);
    EXPECT_EQ(shownTitle, "Automation Manager: automations.xml");
    EXPECT_EQ(PyAutomationPluginAction::_mgr, object->manager());
    EXPECT_EQ(object->manager()->model()->rowCount(), 1);
    // Loading the file does not count as a change to be saved.
    EXPECT_FALSE(object->manager()->pendingChanges());
    // Applied at start, not run yet.
    auto* automation = static_cast<FakeAutomation*>(object->manager()->recordAt(0, 3)->_automation);
    EXPECT_EQ(automation->accepted, (QStringList{"1", "m"}));
    EXPECT_EQ(automation->executions, 0);

    QAutomationsManager* manager = object->manager();
    object->start();  // a second start changes nothing
    EXPECT_EQ(object->manager(), manager);
}

TEST_F(Plugin, TheFirstBusStartAfterStartRunsTheAutomationsOnce)
{
    useAutomations(counter("Bench", "Tx") + counter("Annex", "Tx"));
    SarnothObject* object = create();
    Drevik* bench = iface().handler.get();
    Drevik* other = annex->handler.get();
    stdoutOf([&] {
        object->onSetDrevik(other);
        object->onSetDrevik(bench);
    });
    // The names come out sorted, not in the order in which the handlers were set.
    EXPECT_EQ(object->handlers().keys(), (QStringList{"Annex", "Bench"}));
    BusStartProbe benchProbe, otherProbe;
    // The probes are registered after onSetDrevik, so the plug-in receives each event before they
    // do.
    bench->registerUiObject(&benchProbe);
    other->registerUiObject(&otherProbe);

    busStart(bench, benchProbe);  // before start: nothing to run, nothing made
    EXPECT_EQ(object->manager(), nullptr);

    stdoutOf([&] { object->start(); });
    ASSERT_EQ(object->manager()->model()->rowCount(), 2);
    EXPECT_EQ(object->manager()->model()->index(0, 0).data().toString(), "Bench");
    EXPECT_EQ(executions(object, 0), 0);

    // A start of Annex alone runs both rows, including the one for Bench. The two starts that
    // follow, one on each handler, leave both counts at 1.
    busStart(other, otherProbe);
    EXPECT_EQ(executions(object, 0), 1);
    EXPECT_EQ(executions(object, 1), 1);
    busStart(bench, benchProbe);
    busStart(other, otherProbe);
    EXPECT_EQ(executions(object, 0), 1);
    EXPECT_EQ(executions(object, 1), 1);

    // The probes are locals and the handlers outlive them, so they must be taken off before the
    // test returns.
    bench->unregisterUiObject(&benchProbe);
    other->unregisterUiObject(&otherProbe);
}

TEST_F(Plugin, DestructionAsksSavesAndLeavesNoEngineBehind)
{
    useAutomations("");
    SarnothObject* object = create();
    Drevik* bench = iface().handler.get();
    Drevik* sameName = annex->handler.get();
    // Counted before onSetDrevik, so the plug-in itself is not part of the baseline that must be
    // restored at the end.
    const std::size_t benchObjects = bench->getUiObjectCount();
    const std::size_t otherObjects = sameName->getUiObjectCount();
    stdoutOf([&] {
        object->onSetDrevik(bench);
        object->start();
    });
    // A ramp on a field: an engine registered there.
    ICDGenericMessageField* field = iface().field("TxPeriodic", "level");
    const std::size_t fieldObjects = field->getUiObjectCount();
    auto* record = new QAutomationProxy(bench, message("TxPeriodic"), "level", object->manager());
    stdoutOf([&] {
        ASSERT_TRUE(record->setAutomationType("AutoIncrement"));
        record->setEnable(true);
        // The new row leaves the table different from the empty file, which is why destruction
        // asks about pending changes.
        object->manager()->insertTableRow(bench, message("TxPeriodic"), "level", record);
        object->manager()->run();
    });
    ASSERT_GT(field->getUiObjectCount(), fieldObjects);
    EXPECT_GT(bench->getUiObjectCount(), benchObjects);

    // Set up in advance, because the question is asked inside destroy().
    dialogs.answerButton(QMessageBox::Yes);
    stdoutOf([&] { entry.destroy(); });
    // No turn of the event loop in between.
    EXPECT_EQ(field->getUiObjectCount(), fieldObjects);
    EXPECT_EQ(bench->getUiObjectCount(), benchObjects);
    EXPECT_EQ(sameName->getUiObjectCount(), otherObjects);
    EXPECT_EQ(PyAutomationPluginAction::_mgr, nullptr);
    ASSERT_EQ(dialogs.askedCount(), 1u);
    EXPECT_EQ(dialogs.asked()[0].title, "Pending changes");
    QFile saved(tmp.filePath("automations.xml"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Answering Yes wrote the new record to the session's automations file.
    EXPECT_NE(saved.readAll().indexOf("type=\"AutoIncrement\""), -1);
}

TEST_F(Plugin, ASameNamedHandlerReplacesTheFirstYetBothAreLeft)
{
    // Two handlers named "Bench": the second replaces the first in the map,
    // and destruction takes the object off both.
    LoadedInterface twin;
    stdoutOf([&] { ASSERT_TRUE(twin.load(testDataFile("automations.xml"))); });
    Drevik* bench = iface().handler.get();
    const std::size_t before = bench->getUiObjectCount();
    SarnothObject* object = create();
    stdoutOf([&] {
        object->onSetDrevik(bench);
        object->onSetDrevik(twin.handler.get());
    });
    EXPECT_EQ(object->handlers().size(), 1);
    EXPECT_EQ(object->handlers().value("Bench"), twin.handler.get());
    // The object stays registered on the first handler although the map no longer lists it, so the
    // map alone cannot tell destruction which handlers to leave.
    EXPECT_EQ(bench->getUiObjectCount(), before + 1);
    EXPECT_EQ(twin.handler->getUiObjectCount(), 1u);
    // Called here and not left to TearDown, because `twin` and its handler are gone by the time
    // TearDown runs.
    stdoutOf([&] { entry.destroy(); });
    EXPECT_EQ(bench->getUiObjectCount(), before);
    EXPECT_EQ(twin.handler->getUiObjectCount(), 0u);
}

}  // namespace
