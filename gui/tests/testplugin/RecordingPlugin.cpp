/*
 * Makes numbered plug-ins with a fixed tree of actions and writes the host's calls into one log
 * shared by the whole library. onCreate adds a plug-in to a global list that owns it, and
 * onDestroy stops and deletes those in the list. Plug-ins and their callable actions write through
 * note(), under a lock of its own, so calls may come from several threads. Where both locks are
 * needed, the list's is taken first and the log's second, and new code has to keep that order.
 */
#include "RecordingPlugin.h"

#include <memory>
#include <mutex>

#include "Drevik.h"
#include "ICDPluginEntry.h"
#include "PyPluginAction.h"

#define RECORDING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_log_mutex;
std::vector<std::string> g_log;

// Takes the log's lock just for the append, so it may be called while the list of plug-ins is
// locked.
void note(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.push_back(line);
}

// query: echoes its "text" input and counts its inputs; help from the
// dictionaries it takes and gives.
class QueryAction : public PyPluginAction {
public:
    QueryAction(unsigned int id, const char* name, ICDPluginAction* parent, std::string owner)
        : PyPluginAction(id, name, ACTION_TYPE_NORMAL, ACTION_KIND_CALLABLE, parent), _owner(std::move(owner))
    {
    }
    std::string help() override
    {
        // The values are samples that give each key its type: the help shows "text as string" and
        // "count as long", not the values.
        ICDDictionary in, out;
        in.set("text", std::string());
        out.set("echo", std::string());
        out.set("count", 0L);
        return getHelpFromDictionaries(in, out, "Echoes its text");
    }
    // Fills both outputs even when "text" is missing or cannot be read, and reports that case by
    // returning false. For the inputs {text: "hi", n: 2} it gives echo "hi" and count 2.
    bool execute(ICDDictionary in, ICDDictionary* out) override
    {
        note(_owner + " execute " + getName());
        std::string text;
        const bool ok = in.get("text", &text);
        out->set("echo", text);
        out->set("count", static_cast<long>(in.keys().size()));
        return ok;
    }
    // Logs the call and leaves the arguments to the base class, which in turn calls execute(), so
    // a call from a script leaves two lines in the log.
    PyObject* eval(PyObject* args, PyObject* kwargs) override
    {
        note(_owner + " eval " + getName());
        return PyPluginAction::eval(args, kwargs);
    }

private:
    std::string _owner;
};

class Recorder : public ICDPluginObject {
public:
    // The ids have to be unique across the whole tree, because find() returns the first match.
    // Parents are added before their children, which need the pointer.
    explicit Recorder(std::string name) : ICDPluginObject(std::move(name))
    {
        add<ICDPluginAction>(1, "Run", ACTION_TYPE_NORMAL, ACTION_KIND_SIMPLE, nullptr);
        add<ICDPluginAction>(2, "Watch", ACTION_TYPE_CHECKABLE, ACTION_KIND_COMMAND, nullptr);
        ICDPluginAction* tools = add<ICDPluginAction>(10, "Tools", ACTION_TYPE_MENU, ACTION_KIND_SIMPLE, nullptr);
        add<ICDPluginAction>(11, "Reset", ACTION_TYPE_NORMAL, ACTION_KIND_SIMPLE, tools);
        add<ICDPluginAction>(12, "Verbose", ACTION_TYPE_CHECKABLE, ACTION_KIND_SIMPLE, tools);
        ICDPluginAction* mode = add<ICDPluginAction>(20, "Mode", ACTION_TYPE_EX_GROUP, ACTION_KIND_SIMPLE, nullptr);
        add<ICDPluginAction>(21, "Slow", ACTION_TYPE_CHECKABLE, ACTION_KIND_SIMPLE, mode);
        add<ICDPluginAction>(22, "Fast", ACTION_TYPE_CHECKABLE, ACTION_KIND_SIMPLE, mode)->setChecked(true);
        addCallable(30, "query", nullptr);
        ICDPluginAction* callables =
            add<ICDPluginAction>(40, "Callables", ACTION_TYPE_MENU, ACTION_KIND_SIMPLE, nullptr);
        addCallable(41, "sum", callables);
        add<ICDPluginAction>(42, "Shown", ACTION_TYPE_NORMAL, ACTION_KIND_SIMPLE, callables);
    }
    ~Recorder() override { note(_name + " destroyed"); }

    void onPluginAction(unsigned int id) override
    {
        std::string line = _name + " onPluginAction " + std::to_string(id);
        // Only checkable actions get the suffix; an unknown id is logged with its number alone.
        if (ICDPluginAction* action = find(id); action && action->getActionType() == ACTION_TYPE_CHECKABLE)
            line += action->getChecked() ? " checked" : " unchecked";
        note(line);
    }
    void start() override { note(_name + " start"); }
    void stop() override { note(_name + " stop"); }
    void onSetDrevik(Drevik* handler) override
    {
        note(_name + " onSetDrevik " + (handler ? handler->getName() : std::string("null")));
        setDrevik(handler);
    }
    std::string getVersion() override
    {
        note(_name + " getVersion");
        return "recorder 1.0";
    }

private:
    // Keeps the action in `_owned` and gives the tree a raw pointer to it. The pointer stays valid
    // as the vector grows, since only the unique_ptr moves. Without a parent the action becomes a
    // top-level one.
    template <class Action>
    Action* add(unsigned int id, const char* name, ICDPluginActionType type, ICDPluginActionKind kind,
                ICDPluginAction* parent)
    {
        auto action = std::make_unique<Action>(id, name, type, kind, parent);
        Action* raw = action.get();
        _owned.push_back(std::move(action));
        if (parent)
            parent->children.push_back(raw);
        else
            addPluginAction(raw);
        return raw;
    }
    void addCallable(unsigned int id, const char* name, ICDPluginAction* parent)
    {
        auto action = std::make_unique<QueryAction>(id, name, parent, _name);
        QueryAction* raw = action.get();
        _callables.push_back(std::move(action));
        if (parent)
            parent->children.push_back(raw);
        else
            addPluginAction(raw);
    }
    // Both vectors are flat, so nested actions are found without walking the tree. Returns null
    // for an unknown id.
    ICDPluginAction* find(unsigned int id)
    {
        for (const auto& a : _owned)
            if (a->getId() == id) return a.get();
        for (const auto& a : _callables)
            if (a->getId() == id) return a.get();
        return nullptr;
    }

    std::vector<std::unique_ptr<ICDPluginAction>> _owned;
    std::vector<std::unique_ptr<QueryAction>> _callables;  // deleted through their own class
};

std::mutex g_plugins_mutex;
// Declared after the log and its lock, and so destroyed before them: plug-ins left over at exit
// can still log their end.
std::vector<std::unique_ptr<Recorder>> g_plugins;

}  // namespace

RECORDING_EXPORT ICDPluginObject* onCreate()
{
    std::lock_guard<std::mutex> lock(g_plugins_mutex);
    // Numbered by the plug-ins now alive: the first is "Recorder", the second "Recorder2", and
    // after onDestroy the count starts again.
    const std::size_t number = g_plugins.size() + 1;
    const std::string name = number == 1 ? "Recorder" : "Recorder" + std::to_string(number);
    note(name + " onCreate");
    g_plugins.push_back(std::make_unique<Recorder>(name));
    // The library keeps ownership; the pointer is valid until onDestroy, and the host must not
    // delete it.
    return g_plugins.back().get();
}

RECORDING_EXPORT void onDestroy()
{
    std::lock_guard<std::mutex> lock(g_plugins_mutex);
    note("onDestroy " + std::to_string(g_plugins.size()));
    // Each plug-in is stopped and deleted before the next one is touched, which fixes the order of
    // the log lines: stop, destroyed, stop, destroyed.
    for (auto& plugin : g_plugins) {
        plugin->stop();
        plugin.reset();
    }
    g_plugins.clear();
}

// Returns a copy made under the lock, so the caller can read it while other threads go on logging.
RECORDING_EXPORT std::vector<std::string> recordingPluginLog()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_log;
}

RECORDING_EXPORT void recordingPluginClearLog()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.clear();
}
