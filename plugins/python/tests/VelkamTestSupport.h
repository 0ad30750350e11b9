#pragma once
// What the plug-in tests share: a handler read from the bench description,
// plug-ins made through the entry points from scripts written into a fresh
// folder, Python values read from a plug-in's session, and waiting for a
// condition with a generous bound.
#include <Python.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "LoadedInterface.h"
#include "ProxyPluginPyInterface.h"
#include "ProxyPythonPlugin.h"
#include "PySession.h"
#include "TempFolder.h"

namespace velkamtest {

// Polls `done` until it holds or `seconds` have passed; its last answer.
inline bool waitFor(const std::function<bool()>& done, double seconds = 20.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How long a stress run lasts: VELKAM_STRESS_SECONDS when set (to run it
// longer by hand), else `seconds`.
inline std::chrono::seconds stressDuration(int seconds)
{
    const char* set = std::getenv("VELKAM_STRESS_SECONDS");
    const int value = set ? std::atoi(set) : 0;
    return std::chrono::seconds(value > 0 ? value : seconds);
}

// How many threads the process has now.
inline std::size_t threadCount()
{
    std::size_t threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    return threads;
}

// repr() of a Python expression evaluated in the session's global names;
// the error's text when it fails.
inline std::string pyRepr(PySession* session, const std::string& expression)
{
    PySession::Use use(session);
    PyObject* globals = session->getGlobalDict();
    PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
    if (value == nullptr)
        return "error: " + session->takeError(false);
    PyObject* repr = PyObject_Repr(value);
    std::string text = repr != nullptr ? PyUnicode_AsUTF8(repr) : "";
    Py_XDECREF(repr);
    Py_DECREF(value);
    return text;
}

// The header every test script starts with.
inline const char* scriptHeader()
{
    return "import sys\n"
           "import proxyplugin as pp\n"
           "pid = pp.__proxy_plugin_identifier__\n"
           "hid = pp.__proxy_plugin_icd_identifier__\n";
}

class PluginTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(icd.load(testDataFile("bench.xml"))) << icd.handler->getparseXMLError(); }
    void TearDown() override { ProxyPythonPluginNS::onDestroy(); }

    // A plug-in over `script` (written into the folder under `name`) as the
    // host makes it: onCreate, then the file name; not attached yet.
    ProxyPythonPlugin* makePlugin(const std::string& script, const std::string& name = "plugin.py")
    {
        return makePluginAt(folder.write(name, std::string(scriptHeader()) + script));
    }
    ProxyPythonPlugin* makePluginAt(const std::string& path)
    {
        auto* plugin = static_cast<ProxyPythonPlugin*>(ProxyPythonPluginNS::onCreate());
        plugin->setFileName(path);
        return plugin;
    }
    // Made and attached to the bench handler.
    ProxyPythonPlugin* attached(const std::string& script)
    {
        ProxyPythonPlugin* plugin = makePlugin(script);
        plugin->onSetDrevik(icd.handler.get());
        return plugin;
    }
    std::string repr(ProxyPythonPlugin* plugin, const std::string& expression)
    {
        return pyRepr(plugin->getSession(), expression);
    }
    void run(ProxyPythonPlugin* plugin, const std::string& statements)
    {
        ASSERT_EQ(plugin->getSession()->eval(statements), 0) << plugin->getSession()->getLastError();
    }
    // Waits until the plug-in's handler bridge has handled everything the
    // handler sent it so far, so that a test ends with the bridge's thread
    // (which lives on after the test) idle.
    void settleBridge(ProxyPythonPlugin* plugin)
    {
        run(plugin, "_settled = []\npp.setConsumeICDEventCallback(pid, hid, _settled.append)\n");
        icd.handler->sendICDEvent(9999);
        EXPECT_TRUE(waitFor([&] { return repr(plugin, "9999 in _settled") == "True"; }));
    }

    TempFolder folder;
    LoadedInterface icd;
};

} // namespace velkamtest
