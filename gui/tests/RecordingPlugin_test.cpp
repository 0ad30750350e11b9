// The recording test plug-in, loaded by path as the host loads plug-ins: its
// three entry points resolve, its version text is the host's, and its
// plug-ins log the host's calls.
#include <gtest/gtest.h>

#include <QLibrary>

#include "ICDPluginEntry.h"
#include "RecordingPlugin.h"

// Drives two plug-ins from creation to destruction through function pointers resolved at run time,
// then compares the complete log, so a call that is missing, doubled or out of order fails the
// test.
TEST(RecordingPlugin, EntryPointsResolveAndTheVersionIsTheHostsOwn)
{
    QLibrary library(RECORDING_PLUGIN_PATH);
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    auto version = reinterpret_cast<getPluginAPIVersionFn>(library.resolve("getPluginAPIVersion"));
    auto create = reinterpret_cast<onCreateFn>(library.resolve("onCreate"));
    auto destroy = reinterpret_cast<onDestroyFn>(library.resolve("onDestroy"));
    auto log = reinterpret_cast<RecordingPluginLogFn>(library.resolve("recordingPluginLog"));
    auto clear = reinterpret_cast<RecordingPluginClearLogFn>(library.resolve("recordingPluginClearLog"));
    ASSERT_TRUE(version && create && destroy && log && clear);
    // The library's own copy, not the one this program compiled in.
    EXPECT_NE(reinterpret_cast<void*>(version), reinterpret_cast<void*>(&getPluginAPIVersion));
    EXPECT_EQ(version(), getPluginAPIVersion());
    // The log is global to the library, so lines left by an earlier use in this process would
    // break the exact comparison at the end.
    clear();

    ICDPluginObject* first = create();
    ICDPluginObject* second = create();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getName(), "Recorder");
    EXPECT_EQ(second->getName(), "Recorder2");
    // The top-level actions, with every type and kind.
    std::vector<std::tuple<unsigned, std::string, int, int, std::size_t>> top;
    for (unsigned i = 0; i < first->getPluginActionSize(); ++i) {
        ICDPluginAction* a = first->getPluginAction(i);
        top.emplace_back(a->getId(), a->getName(), a->getActionType(), a->getActionKind(), a->children.size());
    }
    const decltype(top) expected = {
        {1, "Run", ACTION_TYPE_NORMAL, ACTION_KIND_SIMPLE, 0},
        {2, "Watch", ACTION_TYPE_CHECKABLE, ACTION_KIND_COMMAND, 0},
        {10, "Tools", ACTION_TYPE_MENU, ACTION_KIND_SIMPLE, 2},
        {20, "Mode", ACTION_TYPE_EX_GROUP, ACTION_KIND_SIMPLE, 2},
        {30, "query", ACTION_TYPE_NORMAL, ACTION_KIND_CALLABLE, 0},
        {40, "Callables", ACTION_TYPE_MENU, ACTION_KIND_SIMPLE, 2},
    };
    EXPECT_EQ(top, expected);
    // Index 3 is "Mode" and its child 1 is "Fast", which the plug-in's constructor checks.
    EXPECT_TRUE(first->getPluginAction(3)->children[1]->getChecked());
    EXPECT_EQ(first->getPluginAction(4)->help().substr(0, 11), "query(...)\n");

    first->onSetDrevik(nullptr);
    // Action 2 is the checkable "Watch", not yet checked, so its log line ends in "unchecked".
    first->onPluginAction(2);
    first->start();
    EXPECT_EQ(first->getVersion(), "recorder 1.0");
    // Deletes both plug-ins, so `first` and `second` dangle from here on.
    destroy();
    destroy();  // a second call does nothing
    // The first destroy logs the count 2, then stops and deletes the plug-ins one by one in
    // creation order. The second finds an empty list and adds just "onDestroy 0".
    EXPECT_EQ(log(), (std::vector<std::string>{"Recorder onCreate", "Recorder2 onCreate", "Recorder onSetDrevik null",
                                               "Recorder onPluginAction 2 unchecked", "Recorder start",
                                               "Recorder getVersion", "onDestroy 2", "Recorder stop",
                                               "Recorder destroyed", "Recorder2 stop", "Recorder2 destroyed",
                                               "onDestroy 0"}));
}
