#pragma once
// The plug-in object through which a Python script serves as a plug-in: one
// per plug-in script, with a sub-interpreter of its own in which the script
// runs once per handler the plug-in is attached to. The script reaches the
// plug-in through the module `proxyplugin` (ProxyPluginPyInterface) and each
// handler through a bridge (ProxyPluginPyHandlerInterface) that carries the
// handler's events to it on a thread of its own.
//
// The main program links this library directly: onCreate/onDestroy of
// ProxyPythonPluginNS are the entry points for every plug-in file ending in
// "py".
//
// Python.h stays out of this header; CPython's types are only declared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CallbackLane.h"
#include "ICDPluginObject.h"

typedef struct _object PyObject;
typedef struct _ts PyThreadState;
class Drevik;
class PySession;
class ProxyPluginPyInterface;

class __attribute__((visibility("default"))) ProxyPythonPlugin : public ICDPluginObject
{
public:
    explicit ProxyPythonPlugin(std::string name);
    // Frees its own texts and clears the plug-in interface's pointer to this
    // object; the sub-interpreter, session, module, interface, actions and
    // bridges stay until the process ends (scripts may still run in them).
    ~ProxyPythonPlugin() override;

    void onPluginAction(unsigned int id) override;
    void start() override;
    void stop() override;
    void onSetDrevik(Drevik* handler) override;
    std::string getVersion() override;

    // Makes the plug-in interface, the sub-interpreter with its session and
    // module, and the search path. Run by the first onSetDrevik.
    void init();
    // Runs the file in the session; on failure writes the session's last
    // error text to the standard error.
    bool loadPythonFile(std::string file);

    // Adds the help action (identifier 99999) and decides which document it
    // opens: a compiled help file beside the script, else a page written from
    // the script's class ProxyPluginObject.
    void createHelpMenu();

    // Readers, for the host's tests and for diagnostics.
    bool isStarted() const { return _started->load(); }
    bool isInitialised() const { return _initialised; }
    std::string getPluginFolder() const { return _plugin_folder; }
    std::string getHelpFile() const { return _help_file; }
    PySession* getSession() const { return _session; }
    ProxyPluginPyInterface* getPluginInterface() const { return _interface; }

    // Handlers whose bus driver is a Python script; filled by the main
    // program while it binds the drivers, read by setEncodingFrom.
    static std::set<Drevik*> glob_python_driver_set;

    static constexpr unsigned int kHelpActionId = 99999;

private:
    void setHandlerConstants(Drevik* handler, const std::string& handlerId);
    void writeHelpPage();
    // Asks for the plug-in to be started or stopped: its callback runs in the
    // plug-in's session, in the lane's order; a line when it does not end
    // within the bound.
    void ask(bool starts);
    static bool startCallback(ProxyPluginPyInterface* target, std::atomic<bool>& started, const std::string& name);
    static bool stopCallback(ProxyPluginPyInterface* target, std::atomic<bool>& started);

    PyThreadState* _ts = nullptr;
    PyObject* _module = nullptr;
    PySession* _session = nullptr;
    ProxyPluginPyInterface* _interface = nullptr;
    // start and stop come from the GUI thread, the dispatcher thread and
    // script threads; their callbacks run in the lane, one at a time, and
    // record here whether the plug-in is started (shared with a callback
    // that outlives this object).
    CallbackLane _lane;
    std::shared_ptr<std::atomic<bool>> _started = std::make_shared<std::atomic<bool>>(false);
    // The start and stop requests asked, and which of them was heard last
    // (shared with the calls, which may outlive this object).
    struct Requests;
    std::shared_ptr<Requests> _requests;
    std::string _plugin_folder;
    std::string _help_file;
    bool _initialised = false;
};

namespace ProxyPythonPluginNS {

// Every plug-in object made by onCreate, in order of creation. The host's
// GUI thread alone touches it.
extern __attribute__((visibility("default"))) std::vector<ProxyPythonPlugin*> plugins_vect;

// A new plug-in object named "ProxyPythonPlugin?"; no Python work yet.
__attribute__((visibility("default"))) ICDPluginObject* onCreate();
// Stops and destroys every plug-in object made so far (100 ms apart), then
// forgets them; a second call does nothing.
__attribute__((visibility("default"))) void onDestroy();

} // namespace ProxyPythonPluginNS
