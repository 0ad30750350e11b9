// The automations plug-in as the program drives it: loaded by path, called
// in the host's order over an interface bound to the dummy driver, with the
// session's automations file; ramps reach the driver's output, a script
// switches one on from its own thread, the table is saved and read back by
// a new plug-in object, and destruction leaves no engine behind.
#include <Python.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLocale>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <chrono>
#include <thread>

#include "WaitFor.h"
#include "support/PennarkBench.h"
#include "support/ScriptedDialogs.h"

#include "Drevik.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDItemRelease.h"
#include "ICDMessage.h"
#include "ICDPluginEntry.h"
#include "ICDUiBusObject.h"
#include "PyAutomationPluginAction.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "QAutomationsManager.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "SarnothObject.h"
#include "genericBusInterface.h"

namespace {

QByteArray ramp(const char* interface, const char* m, const char* f, const char* enabled, int start, int stop)
{
    return QByteArray("<ICDObject enabled=\"") + enabled + "\" field=\"" + f + "\" drevik=\"" + interface +
           "\" message=\"" + m + "\" type=\"AutoIncrement\"><Attributes>" + "<Attribute Name=\"Start\">" +
           QByteArray::number(start) + "</Attribute><Attribute Name=\"Stop\">" + QByteArray::number(stop) +
           "</Attribute><Attribute Name=\"Step\">1</Attribute><Attribute Name=\"Clock cycles\">1</Attribute>"
           "</Attributes></ICDObject>";
}

// The rows as a script sees them, with their Enabled cells.
QStringList table(QAutomationsManager* manager)
{
    QStringList rows;
    for (int r = 0; r < manager->model()->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << manager->model()->index(r, c).data().toString();
        rows << cells.join("|");
    }
    return rows;
}

// An interface over the replay driver whose session's INI file names an
// automations file beside it, and the plug-in's library, loaded but not
// created yet.
class PluginSession : public ::testing::Test, protected PennarkBench {
protected:
    explicit PluginSession(const char* name) : PennarkBench(name) {}

    // The description names its input, where nothing is received, and its
    // output.
    void openSession(const char* description, const char* input, const char* outputFile,
                     const QByteArray& automationsFile)
    {
        QLocale::setDefault(QLocale::c());
        ASSERT_NO_FATAL_FAILURE(begin());
        ASSERT_NO_FATAL_FAILURE(copyDescription(description));
        ASSERT_NO_FATAL_FAILURE(writeInput(input, "# nothing is received\n"));
        output = tmp.filePath(outputFile);
        QFile automations(tmp.filePath("automations.xml"));
        ASSERT_TRUE(automations.open(QIODevice::WriteOnly));
        automations.write(automationsFile);
        automations.close();
        settings = std::make_unique<QSettings>(tmp.filePath("session.ini"), QSettings::IniFormat);
        settings->setValue("Automations/Script", "automations.xml");
        application.setProperty("INI", QVariant::fromValue(settings.get()));
        ASSERT_NO_FATAL_FAILURE(loadDriverLibrary());
        ASSERT_NO_FATAL_FAILURE(openInterface());
        pluginLibrary.setFileName(SARNOTH_PLUGIN_PATH);
        ASSERT_TRUE(pluginLibrary.load()) << pluginLibrary.errorString().toStdString();
        onCreate = reinterpret_cast<onCreateFn>(pluginLibrary.resolve("onCreate"));
        onDestroy = reinterpret_cast<onDestroyFn>(pluginLibrary.resolve("onDestroy"));
        ASSERT_TRUE(onCreate && onDestroy);
    }
    void TearDown() override
    {
        stopBus();
        if (onDestroy) {
            dialogs.answerButton(QMessageBox::No);
            ::testing::internal::CaptureStdout();
            onDestroy();
            ::testing::internal::GetCapturedStdout();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        closeInterface();
        application.setProperty("INI", QVariant());
    }

    std::unique_ptr<QSettings> settings;
    QLibrary pluginLibrary;
    onCreateFn onCreate = nullptr;
    onDestroyFn onDestroy = nullptr;
    ScriptedDialogs dialogs;
};

class PluginEndToEnd : public PluginSession {
protected:
    PluginEndToEnd() : PluginSession("sarnoth_plugin_endtoend_test") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openSession("ramp_two.xml", "ramp_input.txt", "ramp_output.bin",
                                            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ICDObjects>" +
                                                ramp("RampTwo", "Command", "counter", "true", 0, 3) +
                                                ramp("RampTwo", "Second", "value", "false", 20, 23) +
                                                "</ICDObjects>\n"));
        counter = handler->findMessage("Command")->findMessageField("counter");
        value = handler->findMessage("Second")->findMessageField("value");
        counterObjects = counter->getUiObjectCount();
        valueObjects = value->getUiObjectCount();
        session = std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
    }
    void TearDown() override
    {
        PluginSession::TearDown();
        session.reset();
    }

    // The host's calls, in its order.
    SarnothObject* load()
    {
        ::testing::internal::CaptureStdout();
        auto* object = dynamic_cast<SarnothObject*>(onCreate());
        object->setFileName(SARNOTH_PLUGIN_PATH);
        object->onSetDrevik(handler.get());
        object->stop();
        object->start();
        ::testing::internal::GetCapturedStdout();
        return object;
    }
    PyAutomationPluginAction* action(SarnothObject* object, const std::string& name)
    {
        for (unsigned int i = 0; i < object->getPluginActionSize(); ++i)
            if (object->getPluginAction(i)->getName() == name)
                return dynamic_cast<PyAutomationPluginAction*>(object->getPluginAction(i));
        return nullptr;
    }
    // Calls a script function with the given arguments on this thread.
    std::string call(PyAutomationPluginAction* a, const char* args)
    {
        PySession::Use use(session.get());
        PyObject* globals = session->getGlobalDict();
        PyObject* tuple = PyRun_String(args, Py_eval_input, globals, globals);
        PyObject* result = a->eval(tuple, nullptr);
        PyObject* repr = result ? PyObject_Repr(result) : nullptr;
        const std::string text = repr ? PyUnicode_AsUTF8(repr) : "NULL";
        Py_XDECREF(repr);
        Py_XDECREF(result);
        Py_XDECREF(tuple);
        PyErr_Clear();
        return text;
    }

    ICDGenericMessageField* counter = nullptr;
    ICDGenericMessageField* value = nullptr;
    std::size_t counterObjects = 0, valueObjects = 0;
    std::unique_ptr<PySession> session;
};

bool anyIn(const QByteArray& bytes, int low, int high)
{
    for (char b : bytes)
        if (b >= low && b <= high)
            return true;
    return false;
}

TEST_F(PluginEndToEnd, SessionRampsRunSwitchSaveAndGo)
{
    SarnothObject* object = load();
    QAutomationsManager* manager = object->manager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->model()->rowCount(), 2);

    ASSERT_TRUE(bus->start());
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    ASSERT_TRUE(waitFor([&] { return holdsInOrder(readFile(output), QByteArray::fromHex("0102030001")); }))
        << readFile(output).toHex().toStdString();
    EXPECT_FALSE(anyIn(readFile(output), 20, 23)) << readFile(output).toHex().toStdString();

    // A script on its own thread switches the second ramp on.
    std::atomic<bool> done{false};
    std::string switched;
    std::thread script([&] {
        switched = call(action(object, "enable"), "(1, True)");
        done = true;
    });
    const bool finished = waitFor([&] { return done.load(); });
    script.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(switched, "True");
    ASSERT_TRUE(waitFor([&] { return holdsInOrder(readFile(output), QByteArray::fromHex("1516171415")); }))
        << readFile(output).toHex().toStdString();

    // Saved, then read back by a new plug-in object into the same table.
    const QStringList before = table(manager);
    EXPECT_EQ(before, (QStringList{"RampTwo|Command|counter|AutoIncrement|Enabled",
                                   "RampTwo|Second|value|AutoIncrement|Enabled"}));
    EXPECT_EQ(call(action(object, "save"), "()"), "True");
    EXPECT_EQ(dialogs.askedCount(), 0u);
    bus->stop();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    ::testing::internal::CaptureStdout();
    onDestroy();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dialogs.askedCount(), 0u);  // nothing pending
    EXPECT_EQ(counter->getUiObjectCount(), counterObjects);

    object = load();
    EXPECT_EQ(table(object->manager()), before);

    // Pending changes at the end: asked through the seam, Yes writes; when
    // onDestroy returns, no engine is left on any field.
    object->manager()->onChanges();
    QFile::remove(tmp.filePath("automations.xml"));
    dialogs.answerButton(QMessageBox::Yes);
    ::testing::internal::CaptureStdout();
    onDestroy();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(dialogs.askedCount(), 1u);
    EXPECT_EQ(dialogs.asked()[0].title, "Pending changes");
    EXPECT_TRUE(QFile::exists(tmp.filePath("automations.xml")));
    EXPECT_EQ(counter->getUiObjectCount(), counterObjects);
    EXPECT_EQ(value->getUiObjectCount(), valueObjects);
    EXPECT_EQ(PyAutomationPluginAction::_mgr, nullptr);
}

// A junction of the session's file on a periodic message, nothing set by
// anybody: the plug-in runs it on the GUI thread once the bus has started,
// while the message already goes out every 20 ms; its default is in the
// very first frame all the same.
class PluginJunction : public PluginSession {
protected:
    PluginJunction() : PluginSession("sarnoth_plugin_junction_test") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openSession(
            "junction_periodic.xml", "junction_input.txt", "junction_output.bin",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ICDObjects><ICDObject enabled=\"true\" field=\"\" "
            "drevik=\"JunctionPeriodic\" message=\"Pair\" type=\"JunctionMessageField\"><Attributes>"
            "<Attribute Name=\"junctions\">A|B</Attribute><Attribute Name=\"name\">ab</Attribute>"
            "<Attribute Name=\"type\">ushort</Attribute><Attribute Name=\"encoding\"></Attribute>"
            "<Attribute Name=\"min\">0</Attribute><Attribute Name=\"max\">255</Attribute>"
            "<Attribute Name=\"weight\">1</Attribute><Attribute Name=\"offsetvalue\">0</Attribute>"
            "<Attribute Name=\"default\">90</Attribute></Attributes></ICDObject></ICDObjects>\n"));
    }
};

TEST_F(PluginJunction, TheDefaultIsInTheFirstFrameOfAPeriodicMessage)
{
    ::testing::internal::CaptureStdout();
    auto* object = dynamic_cast<SarnothObject*>(onCreate());
    object->setFileName(SARNOTH_PLUGIN_PATH);
    object->onSetDrevik(handler.get());
    object->start();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(object->manager()->model()->rowCount(), 1);

    // The GUI thread serves nothing until the frames are out: the run of
    // the automations waits while the dispatcher sends.
    ASSERT_TRUE(bus->start());
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (readFile(output).size() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const QByteArray sent = readFile(output);
    ASSERT_GE(sent.size(), 3);
    EXPECT_EQ(sent.left(3).toHex().toStdString(), "5a5a5a");

    // The run, once served, joins the inputs with the same default.
    ASSERT_TRUE(waitFor([&] { return handler->findMessage("Pair")->size() == 3u; }));
    EXPECT_EQ(handler->findMessage("Pair")->findMessageField("ab")->get(), "90");
}

}  // namespace
