// Plug-in libraries built only for tests, one per fault of the loader's and
// the shutdown's error paths (chosen by TEST_PLUGIN_KIND at build time).
//
// Kinds: 1 no onDestroy; 2 another version text; 3 onCreate returns null
// (a sound library otherwise); 4 onDestroy throws; 5 two plug-in objects
// from one library, destroyed by its one onDestroy; 6 a tool plug-in that
// registers itself on every interface's handler and keeps what it is
// delivered on the heap, so that a delivery after its end is a use of
// freed memory.

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef TEST_PLUGIN_KIND
#error TEST_PLUGIN_KIND must be defined
#endif

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

#if TEST_PLUGIN_KIND == 2
class ICDPluginObject;
TEST_EXPORT std::string getPluginAPIVersion()
{
    return "$Revision: 122971 $ P7.1";
}
#else
#include "ICDPluginEntry.h"
#endif

#if TEST_PLUGIN_KIND == 5
namespace {

// Says every host call on standard output, with its own name.
class TwinPlugin : public ICDPluginObject
{
public:
    explicit TwinPlugin(const std::string& name) : ICDPluginObject(name) {}
    ~TwinPlugin() override { say("deleted"); }
    void onPluginAction(unsigned int) override {}
    void start() override { say("start"); }
    void stop() override { say("stop"); }
    void onSetDrevik(Drevik* handler) override { setDrevik(handler); }

private:
    void say(const char* what)
    {
        std::printf("%s %s\n", getName().c_str(), what);
        std::fflush(stdout);
    }
};

std::vector<TwinPlugin*> g_made;

} // namespace

TEST_EXPORT ICDPluginObject* onCreate()
{
    g_made.push_back(new TwinPlugin("twin" + std::to_string(g_made.size() + 1)));
    return g_made.back();
}

TEST_EXPORT void onDestroy()
{
    std::printf("twin library onDestroy\n");
    std::fflush(stdout);
    for (TwinPlugin* plugin : g_made)
        delete plugin;
    g_made.clear();
}
#elif TEST_PLUGIN_KIND == 6
namespace {

class EveryInterfacePlugin : public ICDPluginObject
{
public:
    EveryInterfacePlugin() : ICDPluginObject("EveryInterface") {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override
    {
        if (!ICDPluginObject::consumeICDEvent(event, sequence))
            return false;
        std::lock_guard<std::mutex> lock(_mutex);
        _seen.push_back(event);
        if (_seen.size() > 1000)
            _seen.clear();
        return true;
    }
    void onPluginAction(unsigned int) override {}
    void start() override {}
    void stop() override {}
    void onSetDrevik(Drevik* handler) override { setDrevik(handler); }

private:
    std::mutex _mutex;
    std::vector<unsigned int> _seen;
};

EveryInterfacePlugin* g_plugin = nullptr;

} // namespace

TEST_EXPORT ICDPluginObject* onCreate()
{
    if (g_plugin == nullptr)
        g_plugin = new EveryInterfacePlugin();
    return g_plugin;
}

TEST_EXPORT void onDestroy()
{
    delete g_plugin;
    g_plugin = nullptr;
}
#else
TEST_EXPORT ICDPluginObject* onCreate()
{
    return nullptr;
}

#if TEST_PLUGIN_KIND != 1
TEST_EXPORT void onDestroy()
{
    std::printf("test plugin %d onDestroy\n", TEST_PLUGIN_KIND);
    std::fflush(stdout);
    if (TEST_PLUGIN_KIND == 4)
        throw std::runtime_error("test plug-in refuses to be destroyed");
}
#endif
#endif
