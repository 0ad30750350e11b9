#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyPythonPlugin.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <fstream>
#include <iostream>
#include <thread>

#include "Drevik.h"
#include "ICDNoGuiWait.h"
#include "InterpreterLockRelease.h"
#include "ProxyPluginPyHandlerInterface.h"
#include "ProxyPluginPyInterface.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "PluginDesk.h"
#include "PythonErrors.h"
#include "SvnInfo.h"

namespace {

constexpr int kVersionMajor = 4;
constexpr int kVersionMinor = 0;
constexpr int kVersionPatch = 0;
constexpr int kModuleApiVersion = 1013;

// Writes the HTML page of `thing` into `folder` as pydoc.writedoc writes it
// into the current folder, without changing the process's current folder
// (which every thread shares).
const char* const kPageWriter = R"PY(
def _write_page(thing, folder):
    import os, pydoc
    try:
        obj, name = pydoc.resolve(thing)
        page = pydoc.html.page(pydoc.describe(obj), pydoc.html.document(obj, name))
        with open(os.path.join(folder, name + '.html'), 'w', encoding='utf-8') as file:
            file.write(page)
        print('wrote', name + '.html')
    except (ImportError, pydoc.ErrorDuringImport) as value:
        print(value)
)PY";

std::string addressText(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

// Sessions stay until the process ends: scripts may still run in them after
// their plug-in object is gone.
void keepUntilExit(PySession* session)
{
    static auto* sessions = new std::vector<PySession*>;
    sessions->push_back(session);
}

} // namespace

std::set<Drevik*> ProxyPythonPlugin::glob_python_driver_set;

// The start and stop requests of one plug-in, numbered in the order asked.
struct ProxyPythonPlugin::Requests {
    std::mutex mutex;
    std::uint64_t latest = 0;    // number of the latest request
    bool latestStarts = false;   // what it asks
    std::uint64_t heard = 0;     // number of the latest request heard
    bool posted = false;         // a dispatcher's call waits in the lane
};

ProxyPythonPlugin::ProxyPythonPlugin(std::string name)
    : ICDPluginObject(std::move(name)), _requests(std::make_shared<Requests>())
{
}

ProxyPythonPlugin::~ProxyPythonPlugin()
{
    if (_interface != nullptr)
        _interface->detachPlugin();
}

std::string ProxyPythonPlugin::getVersion()
{
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionPatch);
}

void ProxyPythonPlugin::init()
{
    _interface = ProxyPluginPyInterface::new_ProxyPluginPyInterface(this);
    const std::string identifier = _interface->getIdentifier();

    PyMainInterp* holder = PyMainInterp::PyMainInterpInstance();
    _ts = holder != nullptr ? holder->newSubInterpreter() : nullptr;
    if (_ts == nullptr) {
        std::cerr << "ERROR:: no Python sub-interpreter for plug-in script " << _file_name << std::endl;
    } else {
        _session = new PySession(_ts);
        keepUntilExit(_session);
        _interface->setSession(_session);
    }

    _plugin_folder = ReplaceAll(_file_name, "\\", "/");
    const std::size_t slash = _plugin_folder.rfind('/');
    _plugin_folder = slash == std::string::npos ? std::string() : _plugin_folder.substr(0, slash + 1);

    if (_session != nullptr) {
        PySession::Use use(_session);
        PyRef argv(Py_BuildValue("[s]", ""));
        if (!argv || PySys_SetObject("argv", argv.get()) != 0)
            _session->takeError();
        _module = PyModule_Create2(ProxyPluginPyModule_def(), kModuleApiVersion);
        if (_module == nullptr) {
            _session->takeError(); // the script cannot import proxyplugin
        } else {
            std::cout << "Module::" << PyModule_GetName(_module) << "->" << identifier << std::endl;
            if (PyModule_AddObject(_module, "proxy_plugin_handlers_dict", PyDict_New()) != 0 ||
                PyModule_AddStringConstant(_module, "__proxy_plugin_identifier__", identifier.c_str()) != 0 ||
                PyModule_AddIntConstant(_module, "ACTION_TYPE_MENU", ACTION_TYPE_MENU) != 0 ||
                PyModule_AddIntConstant(_module, "ACTION_TYPE_CHECKABLE", ACTION_TYPE_CHECKABLE) != 0 ||
                PyModule_AddIntConstant(_module, "ACTION_TYPE_EX_GROUP", ACTION_TYPE_EX_GROUP) != 0 ||
                PyModule_AddIntConstant(_module, "ACTION_TYPE_NORMAL", ACTION_TYPE_NORMAL) != 0 ||
                PyDict_SetItemString(PyImport_GetModuleDict(), "proxyplugin", _module) != 0)
                _session->takeError();
        }
    }
    if (_session != nullptr) {
        _session->eval("import sys");
        _session->eval("import os,pydoc");
        // The folder goes in as a value, never as statement text.
        PySession::Use use(_session);
        PyObject* path = PySys_GetObject("path"); // borrowed
        PyRef folder(PyUnicode_DecodeFSDefault(_plugin_folder.c_str()));
        PyRef sitePackages(PyUnicode_DecodeFSDefault((_plugin_folder + "lib/site-packages").c_str()));
        if (path == nullptr || !folder || !sitePackages || PyList_Append(path, folder.get()) != 0 ||
            PyList_Append(path, sitePackages.get()) != 0)
            _session->takeError();
    }
    _initialised = true;
}

void ProxyPythonPlugin::setHandlerConstants(Drevik* handler, const std::string& handlerId)
{
    if (_module == nullptr || handler == nullptr)
        return;
    char busClock[32];
    std::snprintf(busClock, sizeof busClock, "%lu", handler->getBusClockPeriod());
    // The description's name as Python names files, whatever its bytes.
    PyRef file(PyUnicode_DecodeFSDefault(handler->getXMLConfigFileName().c_str()));
    if (PyModule_AddStringConstant(_module, "__proxy_plugin_icd_identifier__", handlerId.c_str()) != 0 ||
        PyModule_AddStringConstant(_module, "__proxy_plugin_icd_interface__", handler->getName().c_str()) != 0 ||
        !file || PyModule_AddObjectRef(_module, "__proxy_plugin_icd_filename__", file.get()) != 0 ||
        PyModule_AddStringConstant(_module, "__proxy_plugin_icd_us_busclock__", busClock) != 0)
        _session->takeError();
}

void ProxyPythonPlugin::onSetDrevik(Drevik* handler)
{
    if (!_initialised)
        init();
    const std::string handlerId = addressText(handler);
    if (_session != nullptr) {
        PySession::Use use(_session);
        setHandlerConstants(handler, handlerId);
    }
    _interface->addHandlerInterface(handlerId, new ProxyPluginPyHandlerInterface(handler, _session));

    if (_session != nullptr) {
        if (std::ifstream(_file_name).good())
            loadPythonFile(_file_name);
        else
            std::cerr << "python plugin file " << _file_name << " not found" << std::endl;
    }
    _name = _interface->getName();
    std::cout << "ProxyPythonPlugin::" << _name << std::endl;
    createHelpMenu();
}

bool ProxyPythonPlugin::loadPythonFile(std::string file)
{
    if (_session == nullptr)
        return false;
    const bool ran = _session->exec_file(file);
    if (!ran)
        std::cerr << _session->getLastError() << std::endl;
    return ran;
}

void ProxyPythonPlugin::start()
{
    if (_session == nullptr) {
        std::cout << _name << "::Start() 0" << std::endl;
        return;
    }
    ask(true);
}

void ProxyPythonPlugin::stop()
{
    if (_session == nullptr)
        return;
    ask(false);
}

// Start and stop come from the GUI thread, dispatchers, script threads and
// the end of the program. Each asks for the state the plug-in is to be in, so
// only the latest request matters: a call that comes to run hears the latest
// request not heard yet, and a request that a later one made moot is never
// heard. A dispatcher only asks, and while one of its calls still waits in the
// lane a further request joins it; so a flood of requests queues no more than
// one call, and the plug-in hears the last request asked.
//
// The callbacks of one plug-in run one after the other, in the order asked,
// whoever asks. A callback may join a thread of the plug-in that waits for the
// GUI thread (an automation function, `_brellis`, a dialog); the lane runs it
// aside while the GUI thread serves, up to the end-of-run bound. One that
// outlives that bound costs it once: until it returns, the start and stop
// asked are left out at once, told on one line, so neither the window's Start
// and Stop nor the end of the program wait for it again. A dispatcher must
// never wait for a thread that may wait for the GUI thread: it only asks.
void ProxyPythonPlugin::ask(bool starts)
{
    std::shared_ptr<Requests> requests = _requests;
    const bool posting = ICDNoGuiWait::isMarked();
    bool joined = false;
    {
        std::lock_guard<std::mutex> lock(requests->mutex);
        ++requests->latest;
        requests->latestStarts = starts;
        if (posting) {
            joined = requests->posted;
            requests->posted = true;
        }
    }
    ProxyPluginPyInterface* target = _interface;
    PySession* session = _session;
    std::shared_ptr<std::atomic<bool>> started = _started;
    const std::string name = _name;
    auto call = [requests, target, session, started, name, posting] {
        const auto unheard = [&] { return requests->heard < requests->latest; };
        {
            std::lock_guard<std::mutex> lock(requests->mutex);
            if (posting)
                requests->posted = false;
            if (!unheard())
                return true;
        }
        PySession::Use use(session);
        bool starts = false;
        {
            std::lock_guard<std::mutex> lock(requests->mutex);
            if (!unheard())
                return true;
            requests->heard = requests->latest;
            starts = requests->latestStarts;
        }
        return starts ? startCallback(target, *started, name) : stopCallback(target, *started);
    };
    if (posting) {
        if (!joined)
            _lane.post(call);
        return;
    }
    const char* which = starts ? "start" : "stop";
    const CallbackLane::Outcome outcome = _lane.run(call);
    const std::string left = CallbackLane::whatWasLeft(outcome, which);
    if (!left.empty())
        std::cerr << "WARNING:: plugin " << _name << ": " << left << std::endl;
}

// Whether the plug-in is started is read in the callback's turn: a stop
// asked before this start has run by then. Called inside the session.
bool ProxyPythonPlugin::startCallback(ProxyPluginPyInterface* target, std::atomic<bool>& started,
                                      const std::string& name)
{
    if (started.load())
        return true;
    const bool result = target->start();
    started.store(result);
    std::cout << name << "::Start() " << (result ? 1 : 0) << std::endl;
    return result;
}

bool ProxyPythonPlugin::stopCallback(ProxyPluginPyInterface* target, std::atomic<bool>& started)
{
    const bool result = target->stop();
    if (result)
        started.store(false);
    return result;
}

void ProxyPythonPlugin::onPluginAction(unsigned int id)
{
    if (id == kHelpActionId) {
        if (!_help_file.empty())
            PluginDesk::openDocument(_help_file);
        return;
    }
    if (_session == nullptr)
        return;
    PySession::Use use(_session);
    _interface->onPluginAction(id);
}

void ProxyPythonPlugin::createHelpMenu()
{
    _interface->attach(new ICDPluginAction(kHelpActionId, "Help", ACTION_TYPE_NORMAL, ACTION_KIND_SIMPLE, nullptr),
                       nullptr);
    const std::string compiled = _plugin_folder + "ProxyPythonPlugin.chm";
    if (std::ifstream(compiled).good()) {
        _help_file = compiled;
        return;
    }
    if (_session == nullptr)
        return;
    writeHelpPage();
    _help_file = _plugin_folder + "ProxyPluginObject.html";
}

void ProxyPythonPlugin::writeHelpPage()
{
    PySession::Use use(_session);
    PyRef names(PyDict_New());
    if (names && PyDict_SetItemString(names.get(), "__builtins__", PyEval_GetBuiltins()) == 0) {
        PyRef defined(PyRun_String(kPageWriter, Py_file_input, names.get(), names.get()));
        PyObject* writer = defined ? PyDict_GetItemString(names.get(), "_write_page") : nullptr;
        PyObject* thing = PyDict_GetItemString(_session->getGlobalDict(), "ProxyPluginObject");
        if (writer != nullptr && thing == nullptr)
            PyErr_SetString(PyExc_NameError, "name 'ProxyPluginObject' is not defined");
        if (writer != nullptr && thing != nullptr) {
            PyRef folder(PyUnicode_DecodeFSDefault(_plugin_folder.c_str()));
            PyRef written(folder ? PyObject_CallFunctionObjArgs(writer, thing, folder.get(), nullptr) : nullptr);
        }
    }
    if (PyErr_Occurred())
        _session->takeError();
}

namespace ProxyPythonPluginNS {

std::vector<ProxyPythonPlugin*> plugins_vect;

ICDPluginObject* onCreate()
{
    auto* plugin = new ProxyPythonPlugin("ProxyPythonPlugin?");
    std::cout << "plugin " << addressText(plugin) << std::endl;
    plugins_vect.push_back(plugin);
    return plugin;
}

void onDestroy()
{
    for (ProxyPythonPlugin* plugin : plugins_vect) {
        if (plugin == nullptr)
            continue;
        std::cout << "destroying plugin " << addressText(plugin) << std::endl;
        plugin->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        delete plugin;
    }
    plugins_vect.clear();
}

} // namespace ProxyPythonPluginNS
