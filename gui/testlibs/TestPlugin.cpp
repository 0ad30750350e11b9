// Plug-in libraries built only for tests, one per fault of the loader's and
// the shutdown's error paths (chosen by TEST_PLUGIN_KIND at build time).
// None makes a plug-in object.
//
// Kinds: 1 no onDestroy; 2 another version text; 3 onCreate returns null
// (a sound library otherwise); 4 onDestroy throws.

#include <cstdio>
#include <stdexcept>
#include <string>

#ifndef TEST_PLUGIN_KIND
#error TEST_PLUGIN_KIND must be defined
#endif

class ICDPluginObject;

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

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

TEST_EXPORT std::string getPluginAPIVersion()
{
    if (TEST_PLUGIN_KIND == 2)
        return "$Revision: 122971 $ P7.1";
    return TEST_PLUGIN_HOST_VERSION;
}
