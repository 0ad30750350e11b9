// A session whose interface names a Python plug-in script, built inside this
// process: the script is loaded through the Python plug-in proxy, its actions
// appear in the interface's plug-in menu and its event callback sees the bus
// start.

#include <Python.h>

#include <gtest/gtest.h>

#include "GenericInterfaceItem.h"
#include "ProxyPythonPlugin.h"
#include "PySession.h"
#include "QuorvelRun.h"
#include "TempFolder.h"
#include "TevlinMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

#include <string>

namespace {

// Runs a whole session in this process and looks at a Python plug-in from both sides: through the
// window's menus and table, and through expressions evaluated in the plug-in's own globals. The
// script's events list links the two: the callback registered while the script loads appends to
// it, and the test polls it while running the Qt event loop. The order is fixed: load, inspect,
// start the bus, wait, then exit.
std::string pyRepr(PySession* session, const char* expression)
{
    // Declared first so that it is destroyed last, after the references below are released.
    PySession::Use use(session);
    PyObject* globals = session->getGlobalDict();
    PyObject* value = PyRun_String(expression, Py_eval_input, globals, globals);
    // An expression that raises yields its error text, which differs from "True", so a polling
    // caller keeps waiting and the final check prints the reason.
    if (value == nullptr)
        return "error: " + session->takeError(false);
    PyObject* repr = PyObject_Repr(value);
    // The UTF-8 bytes belong to repr, so they are copied into text before repr is released. A null
    // repr gives an empty text.
    std::string text = repr ? PyUnicode_AsUTF8(repr) : "";
    Py_XDECREF(repr);
    Py_DECREF(value);
    return text;
}

// The event callback is events.append itself, so what it is called with lands in the list
// unchanged and can be looked for with "in".
const char* const kScript = "import proxyplugin as pp\n"
                            "pid = pp.__proxy_plugin_identifier__\n"
                            "hid = pp.__proxy_plugin_icd_identifier__\n"
                            "events = []\n"
                            "pp.setConsumeICDEventCallback(pid, hid, events.append)\n"
                            "pp.setStartCallback(pid, lambda: True)\n"
                            "pp.setStopCallback(pid, lambda: True)\n"
                            "pp.addSimpleAction(pid, 1, 'Say hello', pp.ACTION_TYPE_NORMAL)\n"
                            "pp.addSimpleAction(pid, 2, 'Flag', pp.ACTION_TYPE_CHECKABLE)\n"
                            "pp.setName(pid, 'Greeter')\n";

TEST(PythonPluginSession, ScriptPluginLoadsShowsItsActionsAndSeesTheBusStart)
{
    // QApplication keeps references to argc and argv, so both are declared before it and outlive
    // it.
    int argc = 1;
    char name[] = "python_plugin_session_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TempFolder tmp;
    const QString script = QString::fromStdString(tmp.write("greeter.py", kScript));
    const QString ini = writeSession(QString::fromStdString(tmp.file("bench.test.ini")),
                                     {{"Globals/InterfaceSize", "1"},
                                      {"Interface_0/ConfigFile", QString(DREVIK_FIXTURES_DIR) + "/minimal.xml"},
                                      {"Interface_0/BusDriver", testLib("TestDriverSound")},
                                      {"Interface_0/UiFile", "./i0.ui"},
                                      {"Interface_0/IniScript", "./i0.py"},
                                      {"Interface_0/Plugin", script}});
    auto* window = new TevlinMainWindow(QFileInfo(ini), nullptr);
    EXPECT_EQ(window->getErrorCount(), 0) << window->getErrorText().toStdString();
    ASSERT_EQ(window->getInterfaceTable().size(), 1);
    GenericInterfaceItem* item = window->getInterfaceTable().value(0)->item;
    // The cast gives null for a missing plug-in as well as for one of another type, so the
    // assertion below covers both.
    auto* plugin = dynamic_cast<ProxyPythonPlugin*>(item->plugin);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Greeter");

    QStringList entries;
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        if (menu->title() != "Minimal")
            continue;
        for (QAction* action : menu->actions())
            entries << action->text();
    }
    // Menu order matters: the script's actions in the order it added them, then "Help", which the
    // script does not add.
    EXPECT_EQ(entries, (QStringList{"Say hello", "Flag", "Help"}));

    ASSERT_TRUE(item->start());
    QElapsedTimer waited;
    waited.start();
    // No exec() runs here, so events queued for this thread are handled by these calls. The 20
    // second limit turns an event that does not come into a failed check instead of a hang.
    while (pyRepr(plugin->getSession(), "1002 in events") != "True" && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(pyRepr(plugin->getSession(), "1002 in events"), "True");

    window->onExit();
    // Checked after onExit, which must leave no plug-in registered.
    EXPECT_TRUE(ProxyPythonPluginNS::plugins_vect.empty());
}

} // namespace
