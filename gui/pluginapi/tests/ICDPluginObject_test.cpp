// The plug-in object: its action list and its registration on a handler.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDPluginObject.h"

namespace {

class RecordingPlugin : public ICDPluginObject {
public:
    RecordingPlugin() : ICDPluginObject("recorder") {}
    void onPluginAction(unsigned int) override {}
    void start() override {}
    void stop() override {}
    void onSetDrevik(Drevik* handler) override { setDrevik(handler); }

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override
    {
        if (!ICDPluginObject::consumeICDEvent(event, sequence)) return false;
        std::lock_guard<std::mutex> lock(_mutex);
        _events.push_back(event);
        _changed.notify_all();
        return true;
    }
    bool waitFor(unsigned int event)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (unsigned int e : _events) if (e == event) return true;
            return false;
        });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<unsigned int> _events;
};

}  // namespace

TEST(ICDPluginObject, ActionListIgnoresNullAndAnswersNullPastTheEnd)
{
    RecordingPlugin plugin;
    EXPECT_EQ(plugin.getName(), "recorder");
    EXPECT_EQ(plugin.getFileName(), "");
    EXPECT_EQ(plugin.getVersion(), "");
    EXPECT_EQ(plugin.getDrevik(), nullptr);

    ICDPluginAction a(1, "a", ACTION_TYPE_NORMAL, ACTION_KIND_SIMPLE, nullptr);
    ICDPluginAction b(2, "b", ACTION_TYPE_MENU, ACTION_KIND_SIMPLE, nullptr);
    plugin.addPluginAction(&a);
    plugin.addPluginAction(nullptr);
    plugin.addPluginAction(&b);
    ASSERT_EQ(plugin.getPluginActionSize(), 2u);
    EXPECT_EQ(plugin.getPluginAction(0), &a);
    EXPECT_EQ(plugin.getPluginAction(1), &b);
    EXPECT_EQ(plugin.getPluginAction(plugin.getPluginActionSize()), nullptr);

    plugin.setFileName("/opt/x/librecorderplugin.so");
    EXPECT_EQ(plugin.getFileName(), "/opt/x/librecorderplugin.so");
}

TEST(ICDPluginObject, SetDrevikRegistersAndDestructionUnregisters)
{
    Drevik handler("H");
    {
        RecordingPlugin plugin;
        plugin.onSetDrevik(&handler);
        EXPECT_EQ(plugin.getDrevik(), &handler);
        EXPECT_EQ(handler.getUiObjectCount(), 1u);
        handler.sendICDEvent(ICD_EVENT_UPDATEINTERFACE);
        EXPECT_TRUE(plugin.waitFor(ICD_EVENT_UPDATEINTERFACE));
    }
    EXPECT_EQ(handler.getUiObjectCount(), 0u);

    RecordingPlugin unbound;
    unbound.setDrevik(nullptr);
    EXPECT_EQ(unbound.getDrevik(), nullptr);
}

// A tool plug-in is given every interface's handler in turn: it takes the
// events of each, and once destroyed none of them holds it any more, so
// that what they deliver later reaches nothing freed. (The base class leaves
// the handlers after a derived class's members are gone: a plug-in whose
// events may still arrive while it is destroyed leaves them itself first.)
TEST(ICDPluginObject, AToolPluginLeavesEveryHandlerItWasGiven)
{
    Drevik first("H1");
    Drevik second("H2");
    {
        RecordingPlugin plugin;
        plugin.onSetDrevik(&first);
        plugin.onSetDrevik(&second);
        plugin.onSetDrevik(&first);  // once is enough
        EXPECT_EQ(plugin.getDrevik(), &first);
        EXPECT_EQ(first.getUiObjectCount(), 1u);
        EXPECT_EQ(second.getUiObjectCount(), 1u);
        first.sendICDEvent(ICD_EVENT_UPDATEINTERFACE);
        second.sendICDEvent(ICD_EVENT_UPDATEUI);
        EXPECT_TRUE(plugin.waitFor(ICD_EVENT_UPDATEINTERFACE));
        EXPECT_TRUE(plugin.waitFor(ICD_EVENT_UPDATEUI));
    }
    EXPECT_EQ(first.getUiObjectCount(), 0u);
    EXPECT_EQ(second.getUiObjectCount(), 0u);
    for (int i = 0; i < 100; ++i) {
        first.sendICDEvent(ICD_EVENT_UPDATEUI);
        second.sendICDEvent(ICD_EVENT_UPDATEUI);
    }
    // Drained: whatever was queued has been delivered (to nobody).
    RecordingPlugin witness;
    witness.onSetDrevik(&first);
    witness.onSetDrevik(&second);
    first.sendICDEvent(ICD_EVENT_UPDATEINTERFACE);
    second.sendICDEvent(ICD_EVENT_UPDATEINTERFACE);
    EXPECT_TRUE(witness.waitFor(ICD_EVENT_UPDATEINTERFACE));
    first.stopDispatcher();  // before the witness goes
    second.stopDispatcher();
}
