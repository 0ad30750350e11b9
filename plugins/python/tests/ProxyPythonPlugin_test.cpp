// The plug-in object, its entry points and the plug-in side of the module
// `proxyplugin`, driven as the host drives them, over scripts written for
// each test.
#include "VelkamTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "ICDNoGuiWait.h"
#include "ICDPluginAction.h"
#include "PyPluginAction.h"

using velkamtest::PluginTest;
using velkamtest::pyRepr;

namespace {

// Tests compare this text whole with what the plug-in prints and uses as keys: the lines of
// creation and destruction, the part of an identifier after `@`, and the handler keys given to
// getHandlerInterface. It therefore has to use `%p`, as a differently formatted address would
// match none of them.
std::string pluginAddressText(const void* address)
{
    // A 64-bit address written as `0x` and 16 digits needs 19 characters with the final null;
    // snprintf would cut a longer text rather than run past the array.
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

// Python's and the library's lines written so far to the standard error.
std::string capturedStderr(PySession* session)
{
    // Python may still hold written text in its own buffer, so it is flushed before the capture is
    // read. Reading ends the capture: a call here needs a CaptureStderr before it, and a second
    // reading needs a new one.
    session->eval("sys.stderr.flush()");
    return testing::internal::GetCapturedStderr();
}

// Counts occurrences that do not overlap: "aa" is found twice in "aaaa". `part` must not be empty,
// since the search moves on by its length.
int count(const std::string& text, const std::string& part)
{
    int found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

} // namespace

// The output is compared whole, so it fixes the wording, the order (plug-ins are destroyed in the
// order they were made) and that nothing else is printed.
TEST_F(PluginTest, EntryPointsMakeAndDestroyEveryPluginOnce)
{
    testing::internal::CaptureStdout();
    ICDPluginObject* first = ProxyPythonPluginNS::onCreate();
    ICDPluginObject* second = ProxyPythonPluginNS::onCreate();
    const std::string created = testing::internal::GetCapturedStdout();
    EXPECT_EQ(created, "plugin " + pluginAddressText(first) + "\nplugin " + pluginAddressText(second) + "\n");
    EXPECT_EQ(first->getName(), "ProxyPythonPlugin?");
    EXPECT_EQ(first->getVersion(), "4.0.0");
    // The size is exactly 2 only if the list was empty when the test began, so a plug-in left over
    // from an earlier test would show here.
    ASSERT_EQ(ProxyPythonPluginNS::plugins_vect.size(), 2u);

    testing::internal::CaptureStdout();
    ProxyPythonPluginNS::onDestroy();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "destroying plugin " + pluginAddressText(first) + "\ndestroying plugin " + pluginAddressText(second) + "\n");
    EXPECT_TRUE(ProxyPythonPluginNS::plugins_vect.empty());

    // The list is empty by now, and a second onDestroy has to pass over it in silence on both
    // streams.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ProxyPythonPluginNS::onDestroy();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PluginTest, ConsecutivePluginsCountTheirIdentifiers)
{
    // The counter is shared by the process and other tests may have advanced it, so the expected
    // numbers are worked out from its present value: if it reads 7, the two plug-ins are
    // `proxyplugin#7@...` and `proxyplugin#8@...`.
    const int before = ProxyPluginPyInterface::instance_id;
    ProxyPythonPlugin* first = attached("");
    ProxyPythonPlugin* second = attached("");
    EXPECT_EQ(first->getPluginInterface()->getIdentifier(),
              "proxyplugin#" + std::to_string(before) + "@" + pluginAddressText(first));
    EXPECT_EQ(second->getPluginInterface()->getIdentifier(),
              "proxyplugin#" + std::to_string(before + 1) + "@" + pluginAddressText(second));
    // Without setName the plug-in is named after its identifier.
    EXPECT_EQ(first->getName(), first->getPluginInterface()->getIdentifier());
    // `repr` evaluates an expression in the plug-in's script and gives Python's repr of the
    // result, which is why the expected strings carry quotes of their own.
    EXPECT_EQ(repr(first, "pid"), "'" + first->getPluginInterface()->getIdentifier() + "'");
    EXPECT_EQ(repr(first, "(pp.ACTION_TYPE_NORMAL, pp.ACTION_TYPE_MENU, pp.ACTION_TYPE_EX_GROUP, "
                          "pp.ACTION_TYPE_CHECKABLE, pp.proxy_plugin_handlers_dict)"),
              "(1, 2, 3, 4, {})");
    EXPECT_EQ(repr(first, "pp.__proxy_plugin_icd_identifier__"), "'" + pluginAddressText(icd.handler.get()) + "'");
    EXPECT_EQ(repr(first, "pp.__proxy_plugin_icd_filename__"), "'" + testDataFile("bench.xml") + "'");
}

// A description whose name is not UTF-8 reaches the script as Python names
// files (its bytes again through os.fsencode), and the constants set after
// it are there too.
TEST_F(PluginTest, TheDescriptionsNameReachesTheScriptAsItsBytes)
{
    // The escape ends at the dot, which is no hexadecimal digit, so the name holds the single byte
    // 0xE9. Followed by a dot, that byte is not valid UTF-8.
    const std::string name = folder.file("bench\xe9.xml");
    folder.write("bench\xe9.xml", TempFolder::read(testDataFile("bench.xml")));
    LoadedInterface odd;
    ASSERT_TRUE(odd.load(name)) << odd.handler->getparseXMLError();
    ProxyPythonPlugin* plugin = makePlugin("");
    plugin->onSetDrevik(odd.handler.get());
    // Python's repr of a bytes object writes the byte as the four characters `\xe9`, hence the
    // doubled backslash in the expected text, where the file name above has the byte itself.
    EXPECT_EQ(repr(plugin, "__import__('os').fsencode(pp.__proxy_plugin_icd_filename__)"),
              "b'" + folder.file("bench\\xe9.xml") + "'");
    // This constant would be missing if the odd name had stopped the setting of constants halfway.
    EXPECT_EQ(repr(plugin, "pp.__proxy_plugin_icd_us_busclock__"),
              "'" + std::to_string(odd.handler->getBusClockPeriod()) + "'");
    ProxyPythonPluginNS::onDestroy();  // before the handler it was attached to goes
}

// Script paths: the plug-in folder and the two entries added to sys.path.
// None of these scripts exists, so each attachment also writes its line.
struct ScriptPath
{
    // Becomes the last part of the test's name, so it has to be unique and made of characters
    // GoogleTest accepts there.
    const char* label;
    std::string path;   // relative to the test folder when `inFolder`
    bool inFolder;
    std::string folder; // expected, relative to the test folder when `inFolder`
};

// Joins the fixture, which supplies `folder`, `icd` and the plug-in helpers, with the parameter
// read through GetParam.
class PluginScriptPaths : public PluginTest, public testing::WithParamInterface<ScriptPath>
{
};

TEST_P(PluginScriptPaths, GiveTheFolderAndTheSearchPath)
{
    const ScriptPath& c = GetParam();
    // The parameters are built without knowing the test folder, so its path is put in front here,
    // for the script and for the expected folder alike.
    std::string path = c.path, expected = c.folder;
    if (c.inFolder) {
        path = folder.path() + "/" + c.path;
        expected = folder.path() + "/" + c.folder;
    }
    ProxyPythonPlugin* plugin = makePluginAt(path);
    testing::internal::CaptureStderr();
    // Attaching twice shows what is repeated per attachment: the message about the missing script
    // and the help action are both expected twice below.
    plugin->onSetDrevik(icd.handler.get());
    plugin->onSetDrevik(icd.handler.get());
    const std::string errors = capturedStderr(plugin->getSession());

    EXPECT_EQ(plugin->getPluginFolder(), expected);
    PyObject* value = nullptr;
    {
        PySession::Use use(plugin->getSession());
        // The folder is handed over as a Python object and not pasted into the source of an
        // expression, where the quotes and backslashes of the QuoteInFolder case would need
        // escaping. The dictionary takes a reference of its own, so the one made here is released
        // afterwards.
        value = PyUnicode_FromString(expected.c_str());
        PyDict_SetItemString(plugin->getSession()->getGlobalDict(), "expected", value);
        Py_DECREF(value);
    }
    // No separator is added because a folder that is not empty already ends in a slash; with an
    // empty one the second entry is just `lib/site-packages`. Looking at the last two entries
    // leaves open what stands before them.
    EXPECT_EQ(repr(plugin, "sys.path[-2:] == [expected, expected + 'lib/site-packages']"), "True");
    // The message quotes the path as it was given, with its backslashes, although the folder has
    // been turned to forward slashes.
    EXPECT_EQ(count(errors, "python plugin file " + path + " not found\n"), 2) << errors;
    // The bridge and one help action per attachment are made all the same.
    EXPECT_NE(plugin->getPluginInterface()->getHandlerInterface(pluginAddressText(icd.handler.get())), nullptr);
    ASSERT_EQ(plugin->getPluginActionSize(), 2u);
    EXPECT_EQ(plugin->getPluginAction(0)->getId(), 99999u);
    EXPECT_EQ(plugin->getPluginAction(0)->getName(), "Help");
    EXPECT_EQ(plugin->getName(), plugin->getPluginInterface()->getIdentifier());
}

// Backslashes become slashes and the text is cut after the last one: `C:\plugins\demo\demo.py`
// gives `C:/plugins/demo/`, and `it's "q"\x/demo.py` gives `it's "q"/x/`. A bare file name has no
// slash to cut at and gives an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, PluginScriptPaths,
    testing::Values(ScriptPath{"WindowsPath", "C:\\plugins\\demo\\demo.py", false, "C:/plugins/demo/"},
                    ScriptPath{"NoFolder", "missing_demo.py", false, ""},
                    ScriptPath{"QuoteInFolder", "it's \"q\"\\x/demo.py", true, "it's \"q\"/x/"}),
    [](const testing::TestParamInfo<ScriptPath>& info) { return std::string(info.param.label); });

TEST_F(PluginTest, StartAndActionsReachTheScriptAsTheHostAsks)
{
    // The script keeps what it hears in `calls`, so the test can tell a request that reached
    // Python from one the plug-in dealt with itself. Action 13 is recorded before it raises.
    ProxyPythonPlugin* plugin = attached(
        "calls = []\n"
        "answer = True\n"
        "def on_start():\n"
        "    calls.append('start')\n"
        "    return answer\n"
        "def on_stop():\n"
        "    calls.append('stop')\n"
        "    return True\n"
        "def on_action(i):\n"
        "    calls.append(i)\n"
        "    if i == 13: raise ValueError('bad action')\n"
        "pp.setStartCallback(pid, on_start)\n"
        "pp.setStopCallback(pid, on_stop)\n"
        "pp.setOnPluginActionCallback(pid, on_action)\n"
        "pp.setName(pid, 'Demo')\n");
    EXPECT_EQ(plugin->getName(), "Demo");

    testing::internal::CaptureStdout();
    // The second start finds the plug-in started: it prints no line and does not call the script,
    // so `calls` below holds a single 'start'.
    plugin->start();
    plugin->start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Demo::Start() 1\n");
    EXPECT_TRUE(plugin->isStarted());

    testing::internal::CaptureStderr();
    // 99999 is the help action, which the plug-in keeps from the script's callback. 13 raises, and
    // 14 shows that an error in one action does not keep the next from being delivered.
    plugin->onPluginAction(99999);
    plugin->onPluginAction(13);
    plugin->onPluginAction(14);
    const std::string errors = capturedStderr(plugin->getSession());
    EXPECT_NE(errors.find("ValueError: bad action"), std::string::npos) << errors;
    EXPECT_EQ(repr(plugin, "calls"), "['start', 13, 14]");

    plugin->stop();
    EXPECT_FALSE(plugin->isStarted());
}

// What the start callback returns decides whether the plug-in has started:
// only the object True counts.
TEST_F(PluginTest, OnlyTrueFromTheStartCallbackStartsThePlugin)
{
    // `1` equals True in Python but is a different object, so it does not count. `1/0` stands for
    // a callback that raises. The text is put into the lambda as source, which is why the string
    // case has quotes of its own.
    const struct
    {
        const char* returned;
        bool started;
    } cases[] = {{"True", true}, {"1", false}, {"None", false}, {"'yes'", false}, {"1/0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.returned);
        // A new plug-in for each case, so that a start that succeeded earlier cannot affect the
        // result.
        ProxyPythonPlugin* plugin =
            attached(std::string("pp.setStartCallback(pid, lambda: ") + c.returned + ")\n");
        testing::internal::CaptureStderr();
        plugin->start();
        // The text is not needed, but the capture has to be ended before the next case begins one:
        // GoogleTest allows a single capture of a stream at a time.
        capturedStderr(plugin->getSession());
        EXPECT_EQ(plugin->isStarted(), c.started);
    }
}

// A stop asked while the slow start callback runs (by another host thread,
// or by a dispatcher, which only asks) runs after it, and the plug-in then
// counts as stopped: the next start, asked once the stop has run, reaches
// the script again.
TEST_F(PluginTest, AStopAskedWhileTheStartRunsComesAfterItAndTheNextStartIsHeard)
{
    for (const bool dispatcher : {false, true}) {
        SCOPED_TRACE(dispatcher ? "stop asked by a dispatcher" : "stop asked by another thread");
        // Each callback marks its entry and its exit, so that two callbacks running into one
        // another would show in the order of `calls`. The sleep of 0.3 s leaves time for the stop
        // to arrive, and it releases Python's lock, so the test can evaluate expressions
        // meanwhile.
        ProxyPythonPlugin* plugin = attached(
            "import time\n"
            "calls = []\n"
            "def on_start():\n"
            "    calls.append('start>')\n"
            "    time.sleep(0.3)\n"
            "    calls.append('<start')\n"
            "    return True\n"
            "def on_stop():\n"
            "    calls.append('stop>')\n"
            "    calls.append('<stop')\n"
            "    return True\n"
            "pp.setStartCallback(pid, on_start)\n"
            "pp.setStopCallback(pid, on_stop)\n");
        testing::internal::CaptureStdout();
        std::thread starter([&] { plugin->start(); });
        // The stop must not be asked before the start callback is running, or the test would not
        // reach the case it is about.
        ASSERT_TRUE(velkamtest::waitFor([&] { return repr(plugin, "'start>' in calls") == "True"; }));
        std::thread stopper([&] {
            if (dispatcher) {
                // While this object lives, its thread counts as a dispatcher, one that must not be
                // made to wait; the stop then returns once it is asked. In the other branch stop
                // waits for its turn and runs.
                ICDNoGuiWait mark;
                plugin->stop();
            } else {
                plugin->stop();
            }
        });
        starter.join();
        stopper.join();
        // A dispatcher's stop has only been asked: a start asked before it
        // runs would make it moot (the plug-in would just stay started).
        ASSERT_TRUE(velkamtest::waitFor([&] { return repr(plugin, "'<stop' in calls") == "True"; }));
        plugin->start();
        testing::internal::GetCapturedStdout();
        // Complete pairs in this order show that the stop waited for the first start to end, and
        // that the second start was not taken for a repeated one.
        EXPECT_EQ(repr(plugin, "calls"), "['start>', '<start', 'stop>', '<stop', 'start>', '<start']");
        EXPECT_TRUE(plugin->isStarted());
        // This thread is no dispatcher, so the state can be read as soon as stop returns.
        plugin->stop();
        EXPECT_FALSE(plugin->isStarted());
    }
}

// While the slow start callback runs, a dispatcher asks for a stop and then
// for a start: the later start makes the stop moot, and neither reaches the
// script (the plug-in is started already).
TEST_F(PluginTest, ARequestALaterOneMakesMootIsDropped)
{
    ProxyPythonPlugin* plugin = attached(
        "import time\n"
        "calls = []\n"
        "def on_start():\n"
        "    calls.append('start>')\n"
        "    time.sleep(0.3)\n"
        "    calls.append('<start')\n"
        "    return True\n"
        "def on_stop():\n"
        "    calls.append('stop')\n"
        "    return True\n"
        "pp.setStartCallback(pid, on_start)\n"
        "pp.setStopCallback(pid, on_stop)\n");
    testing::internal::CaptureStdout();
    std::thread starter([&] { plugin->start(); });
    ASSERT_TRUE(velkamtest::waitFor([&] { return repr(plugin, "'start>' in calls") == "True"; }));
    // The requests come from a thread of their own because the mark applies to the thread that
    // makes it. Joining it at once does not wait for the start callback, as a dispatcher only
    // asks.
    std::thread([&] {
        ICDNoGuiWait mark;
        plugin->stop();
        plugin->start();
    }).join();
    starter.join();
    // An ordinary start waits for its turn, so once it returns the earlier requests have been
    // dealt with and `calls` can be compared without polling. It adds no entry itself, as the
    // plug-in is started already.
    plugin->start();  // its turn comes after the dispatcher's requests
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(repr(plugin, "calls"), "['start>', '<start']");
    EXPECT_TRUE(plugin->isStarted());
}

// Dispatcher threads flood one plug-in with start and stop requests: the
// requests queue, not threads (the process's thread count stays near where it
// was), requests made moot by later ones never reach the script, and the
// plug-in ends in the state last asked. The flood lasts 2 s, or
// VELKAM_STRESS_SECONDS.
TEST_F(PluginTest, AFloodOfStartsAndStopsFromDispatchersKeepsTheThreadsAndEndsInTheLastAskedState)
{
    // The start callback sleeps for 2 ms so that requests arrive faster than they can be run and
    // have to queue.
    ProxyPythonPlugin* plugin = attached(
        "import time\n"
        "heard = []\n"
        "def on_start():\n"
        "    heard.append('start')\n"
        "    time.sleep(0.002)\n"
        "    return True\n"
        "def on_stop():\n"
        "    heard.append('stop')\n"
        "    return True\n"
        "pp.setStartCallback(pid, on_start)\n"
        "pp.setStopCallback(pid, on_stop)\n");
    const std::chrono::seconds length = velkamtest::stressDuration(2);

    // Taken before the dispatchers are made, so that the limit below counts just the threads the
    // flood adds.
    const std::size_t before = velkamtest::threadCount();
    std::mutex asking;  // so that the last request asked is known
    bool lastAskedStart = false;
    long requests = 0;
    // Atomic because the dispatchers read it in their loop condition, before they take the mutex.
    std::atomic<bool> flooding{true};
    std::vector<std::thread> dispatchers;
    testing::internal::CaptureStdout();
    for (int t = 0; t < 8; ++t)
        dispatchers.emplace_back([&, t] {
            ICDNoGuiWait mark;
            // Even-numbered threads begin with a start and odd ones with a stop, and each then
            // alternates, so both kinds are mixed from the beginning.
            for (bool start = t % 2 == 0; flooding.load(); start = !start) {
                // The lock covers the note and the request together. If it were released between
                // them, another thread could ask in the gap and `lastAskedStart` would no longer
                // name the last request in the queue.
                std::lock_guard<std::mutex> lock(asking);
                lastAskedStart = start;
                ++requests;
                if (start)
                    plugin->start();
                else
                    plugin->stop();
            }
        });
    std::size_t most = before;
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        // The peak is sampled about every 5 ms while the flood is on, so a growing number of
        // threads shows even if they have gone by the end.
        most = std::max(most, velkamtest::threadCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    flooding = false;
    for (std::thread& dispatcher : dispatchers)
        dispatcher.join();
    const std::string last = lastAskedStart ? "start" : "stop";
    // The dispatchers' last requests may still be queued after the join, so the state is polled.
    // Both the plug-in's flag and the last callback heard have to agree with the last request.
    // `heard` may be empty, which the expression allows for.
    const bool settled = velkamtest::waitFor([&] {
        return plugin->isStarted() == lastAskedStart && repr(plugin, "heard[-1] if heard else None") == "'" + last + "'";
    });
    testing::internal::GetCapturedStdout();

    // The 8 dispatchers, the lane's one thread and what ran before.
    EXPECT_LE(most, before + 8 + 2) << requests << " requests";
    ASSERT_TRUE(settled) << "last asked " << last << ", last heard " << repr(plugin, "heard[-5:]");
    const long heard = std::stol(repr(plugin, "len(heard)"));
    // With 1000 requests, fewer than 500 may reach the script. Running each request would fail
    // this even if the final state were right.
    EXPECT_LT(heard, requests / 2) << "moot requests reached the script";
    std::printf("flood of %ld s: %ld requests, %ld callbacks, at most %zu threads (%zu before)\n",
                static_cast<long>(length.count()), requests, heard, most, before);
}

// Python's usual error printing ends the process on SystemExit, so an exit asked by a script has
// to be caught and reported like another exception.
TEST_F(PluginTest, SystemExitInACallbackDoesNotEndTheProcess)
{
    ProxyPythonPlugin* plugin = attached(
        "pp.setStartCallback(pid, lambda: sys.exit(3))\n"
        "pp.setStopCallback(pid, lambda: sys.exit(4))\n"
        "def on_action(i):\n"
        "    sys.exit(5)\n"
        "pp.setOnPluginActionCallback(pid, on_action)\n");
    testing::internal::CaptureStderr();
    plugin->start();
    plugin->onPluginAction(1);
    plugin->stop();
    const std::string errors = capturedStderr(plugin->getSession());
    EXPECT_FALSE(plugin->isStarted());
    // One report for each of the three callbacks. The third shows that stop reached the script
    // although the start had failed and the plug-in did not count as started.
    EXPECT_EQ(count(errors, "SystemExit"), 3) << errors;
}

TEST_F(PluginTest, ANonCallableCallbackIsReportedAndThePreviousOneStays)
{
    ProxyPythonPlugin* plugin = attached("pp.setStartCallback(pid, lambda: True)\n");
    testing::internal::CaptureStderr();
    // The refusal is printed and the call returns None without raising, so the assignment is
    // completed and `result` can be read below.
    run(plugin, "result = pp.setStartCallback(pid, 42)");
    const std::string errors = capturedStderr(plugin->getSession());
    EXPECT_NE(errors.find("ReferenceError: Object passed as argument is not a callable one"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(" Failed to setCallbackByRef. "), std::string::npos);
    EXPECT_NE(errors.find(" is not a callable object.\n"), std::string::npos);
    EXPECT_EQ(repr(plugin, "result"), "None");
    // Starting succeeds only if the first callback, which returns True, is still the one
    // registered.
    plugin->start();
    EXPECT_TRUE(plugin->isStarted());
}

TEST_F(PluginTest, SimpleAndCallableActionsFollowTheirRules)
{
    // The script notes each result in `r` for one comparison below. It covers an unknown type (7),
    // a parent that does not exist (5), parent 0 meaning the top level, an identifier used twice
    // (12), and a child under a menu (41 under 40).
    ProxyPythonPlugin* plugin = attached(
        "r = {}\n"
        "r['normal'] = pp.addSimpleAction(pid, 10, 'ten', 7)\n"
        "r['get10'] = pp.getChecked(pid, 10)\n"
        "r['set10'] = pp.setChecked(pid, 10, 1)\n"
        "pp.addSimpleAction(pid, 11, 'eleven', pp.ACTION_TYPE_CHECKABLE)\n"
        "r['set11'] = pp.setChecked(pid, 11, 1)\n"
        "r['get11'] = pp.getChecked(pid, 11)\n"
        "r['badparent'] = pp.addSimpleAction(pid, 30, 'orphan', 1, 5)\n"
        "pp.addSimpleAction(pid, 31, 'top', 1, 0)\n"
        "pp.addSimpleAction(pid, 12, 'first', pp.ACTION_TYPE_CHECKABLE)\n"
        "pp.addSimpleAction(pid, 12, 'second', pp.ACTION_TYPE_CHECKABLE)\n"
        "r['set12'] = pp.setChecked(pid, 12, 1)\n"
        "pp.addSimpleAction(pid, 40, 'menu', pp.ACTION_TYPE_MENU)\n"
        "pp.addSimpleAction(pid, 41, 'child', 1, 40)\n"
        "r['callable'] = pp.addCallableAction(pid, 20, 'call', lambda **kw: {})\n"
        "r['callablebad'] = pp.addCallableAction(pid, 21, 'call', lambda **kw: {}, 5)\n"
        "r['set20'] = pp.setChecked(pid, 20, 1)\n"
        "r['get20'] = pp.getChecked(pid, 20)\n"
        "def on_action(i):\n"
        "    r['inside'] = pp.setChecked(pid, 11, 0)\n"
        "pp.setOnPluginActionCallback(pid, on_action)\n");
    // addSimpleAction gives None whether it added the action or not, so 'normal' and 'badparent'
    // look the same here; addCallableAction tells True from False. An action that is not checkable
    // answers None to getChecked and False to setChecked.
    EXPECT_EQ(repr(plugin, "[r[k] for k in ('normal', 'get10', 'set10', 'set11', 'get11', 'badparent', 'set12', "
                           "'callable', 'callablebad', 'set20', 'get20')]"),
              "[None, None, False, True, True, None, True, True, False, False, None]");

    // Top level: ten, eleven, top, first, second, menu, call, Help.
    std::vector<std::string> names;
    for (unsigned int i = 0; i < plugin->getPluginActionSize(); ++i)
        names.push_back(plugin->getPluginAction(i)->getName());
    // The list leaves out 30 and 21, whose parent is unknown, and 41, which is found among the
    // children of the menu.
    EXPECT_EQ(names, (std::vector<std::string>{"ten", "eleven", "top", "first", "second", "menu", "call", "Help"}));
    // The unknown type 7 was taken as a normal action.
    EXPECT_EQ(plugin->getPluginAction(0)->getActionType(), ACTION_TYPE_NORMAL);
    // Both actions with identifier 12 exist, but setChecked reached just the first of them.
    EXPECT_TRUE(plugin->getPluginAction(3)->getChecked());
    EXPECT_FALSE(plugin->getPluginAction(4)->getChecked());
    ASSERT_EQ(plugin->getPluginAction(5)->children.size(), 1u);
    EXPECT_EQ(plugin->getPluginAction(5)->children[0]->getParent(), plugin->getPluginAction(5));
    EXPECT_EQ(plugin->getPluginAction(6)->getActionKind(), ACTION_KIND_CALLABLE);

    // The callback calls back into the module while its own action is being handled. The change
    // succeeds (True) and is still there afterwards: 11, checked by the script at first, now reads
    // False.
    plugin->onPluginAction(11);
    EXPECT_EQ(repr(plugin, "(r['inside'], pp.getChecked(pid, 11))"), "(True, False)");
}

TEST_F(PluginTest, AnUnknownParentIsPrintedAndAddsNothing)
{
    // Made without attaching it, because the script runs on attachment and the capture has to
    // begin before that.
    ProxyPythonPlugin* plugin = makePlugin("pp.addSimpleAction(pid, 30, 'orphan', 1, 5)\n");
    testing::internal::CaptureStderr();
    plugin->onSetDrevik(icd.handler.get());
    const std::string errors = capturedStderr(plugin->getSession());
    EXPECT_NE(errors.find("RuntimeError: invalid parent id"), std::string::npos) << errors;
    // The error ends the script but not the attachment, which still adds its help action.
    EXPECT_EQ(plugin->getPluginActionSize(), 1u); // the help action alone
}

TEST_F(PluginTest, ADestroyedPluginIsNotTouchedByItsScript)
{
    ProxyPythonPlugin* plugin = attached("");
    // Fetched while the plug-in exists: its pointer is of no use after onDestroy, whereas the
    // session lives on and can still run code. For the same reason the result is read with pyRepr
    // and not through the plug-in.
    PySession* session = plugin->getSession();
    ProxyPythonPluginNS::onDestroy();
    testing::internal::CaptureStderr();
    // eval gives 0 because both calls print their error and return a value; neither lets an
    // exception out to the script.
    ASSERT_EQ(session->eval("r = (pp.addSimpleAction(pid, 1, 'late', 1), "
                            "pp.addCallableAction(pid, 2, 'late', lambda **kw: {}))"),
              0);
    const std::string errors = capturedStderr(session);
    EXPECT_EQ(count(errors, "RuntimeError: no proxyinterface found"), 2) << errors;
    EXPECT_EQ(pyRepr(session, "r"), "(None, False)");
}

TEST_F(PluginTest, AToolPluginRunsOncePerHandler)
{
    LoadedInterface second, third;
    ASSERT_TRUE(second.load(testDataFile("bench.xml")));
    ASSERT_TRUE(third.load(testDataFile("bench.xml")));
    // The count is kept in the module's dictionary, which lasts from one run to the next. A
    // variable set by the script itself would be set anew by each run.
    ProxyPythonPlugin* plugin = makePlugin(
        "d = pp.proxy_plugin_handlers_dict\n"
        "d['runs'] = d.get('runs', 0) + 1\n");
    for (Drevik* handler : {icd.handler.get(), second.handler.get(), third.handler.get()})
        plugin->onSetDrevik(handler);

    EXPECT_EQ(repr(plugin, "pp.proxy_plugin_handlers_dict['runs']"), "3");
    ASSERT_EQ(plugin->getPluginActionSize(), 3u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(plugin->getPluginAction(i)->getName(), "Help");
    for (Drevik* handler : {icd.handler.get(), second.handler.get(), third.handler.get()})
        EXPECT_NE(plugin->getPluginInterface()->getHandlerInterface(pluginAddressText(handler)), nullptr);
    // The constant names the handler attached last, while the interfaces of the earlier ones can
    // still be found by their address.
    EXPECT_EQ(repr(plugin, "pp.__proxy_plugin_icd_identifier__"), "'" + pluginAddressText(third.handler.get()) + "'");
    // `second` and `third` are local and go when the test ends, so the plug-in attached to them
    // has to go first.
    ProxyPythonPluginNS::onDestroy();
}

TEST_F(PluginTest, CallableActionsRunTheirCallable)
{
    ProxyPythonPlugin* plugin = attached(
        "seen = []\n"
        "def echo(*args, **kw):\n"
        "    '''Echoes its keywords.'''\n"
        "    seen.append((args, sorted(kw)))\n"
        "    return {'sum': kw['a'] + kw['b']}\n"
        "def nothing(**kw):\n"
        "    return None\n"
        "def broken(**kw):\n"
        "    raise KeyError('broken')\n"
        "pp.addCallableAction(pid, 1, 'echo', echo)\n"
        "pp.addCallableAction(pid, 2, 'nothing', nothing)\n"
        "pp.addCallableAction(pid, 3, 'broken', broken)\n"
        "pp.addCallableAction(pid, 4, 'lambda', lambda **kw: {})\n");
    // The cast gives null for an action of another class, so the pointers are checked before use.
    // The script's actions come first in the list and the help action after them, so the indices
    // follow the order of the calls above.
    auto* echo = dynamic_cast<PyPluginAction*>(plugin->getPluginAction(0));
    auto* nothing = dynamic_cast<PyPluginAction*>(plugin->getPluginAction(1));
    auto* broken = dynamic_cast<PyPluginAction*>(plugin->getPluginAction(2));
    auto* noDoc = dynamic_cast<PyPluginAction*>(plugin->getPluginAction(3));
    ASSERT_TRUE(echo && nothing && broken && noDoc);

    // Called as the interpreter module calls them, without the lock.
    EXPECT_EQ(echo->help(), "Echoes its keywords.");
    EXPECT_EQ(noDoc->help(), "not availlable...");

    ICDDictionary in;
    in.set("a", 2L);
    in.set("b", 3L);
    ICDDictionary out;
    EXPECT_TRUE(echo->execute(in, &out));
    // The entries of the dictionary arrive as keywords and no positional argument is passed, hence
    // the empty tuple.
    EXPECT_EQ(repr(plugin, "seen"), "[((), ['a', 'b'])]");
    long sum = 0;
    EXPECT_TRUE(out.get("sum", &sum));
    EXPECT_EQ(sum, 5);

    // The entry shows whether a failed call touches the output: a callable that returns None
    // counts as failed and leaves the dictionary as it was.
    ICDDictionary kept;
    kept.set("kept", 1L);
    EXPECT_FALSE(nothing->execute(in, &kept));
    EXPECT_TRUE(kept.contains("kept"));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(broken->execute(in, &kept));
    {
        PySession::Use use(plugin->getSession());
        PyObject* args = PyTuple_New(0);
        // A null result normally goes with a pending Python error. Here eval has already printed
        // and cleared it, so the caller finds no error to handle.
        EXPECT_EQ(broken->eval(args, nullptr), nullptr);
        EXPECT_FALSE(PyErr_Occurred());
        Py_DECREF(args);
    }
    const std::string errors = capturedStderr(plugin->getSession());
    // One report comes from execute and one from eval. The quotes belong to the message, as
    // KeyError shows the repr of its key.
    EXPECT_EQ(count(errors, "KeyError: 'broken'"), 2) << errors;
}

TEST_F(PluginTest, ErrorTextNamesWhereTheErrorWasRaised)
{
    ProxyPythonPlugin* plugin = attached("");
    const std::string file = folder.write("a.py", "def f():\n    x = 1\n    raise ValueError('boom')\n");
    PySession::Use use(plugin->getSession());
    // With no error pending there is nothing to describe, and the text is empty.
    EXPECT_EQ(PyError2StdString(PyErr_Occurred()), "");
    PyObject* globals = PyDict_New();
    // The new dictionary has no built-in names of its own, and `f` looks up ValueError through
    // this entry when it runs.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* code = Py_CompileString("def f():\n    x = 1\n    raise ValueError('boom')\n", "a.py", Py_file_input);
    ASSERT_NE(code, nullptr);
    // Running the code defines `f` without calling it; the result is not needed and is released.
    Py_XDECREF(PyEval_EvalCode(code, globals, globals));
    // The reference is borrowed from `globals`, so it is not released here and `globals` has to
    // outlive the call of `f`.
    PyObject* f = PyDict_GetItemString(globals, "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PyObject_CallNoArgs(f), nullptr);
    // The place is where the exception was raised: `raise` is on the third line of the compiled
    // text, inside `f`. The file name is the one given to Py_CompileString. Describing the error
    // also clears it, as the next check shows.
    EXPECT_EQ(PyError2StdString(PyErr_Occurred()),
              "File \"a.py\", line 3, in f\n<class 'ValueError'>: boom");
    EXPECT_FALSE(PyErr_Occurred());
    Py_DECREF(code);
    Py_DECREF(globals);
    (void)file;
}

TEST_F(PluginTest, TextListsBecomeTuplesOfStr)
{
    ProxyPythonPlugin* plugin = attached("");
    PySession::Use use(plugin->getSession());
    // The bytes are the UTF-8 form of a three-letter word with accents at both ends. The empty
    // text has to stay in the tuple as an element of its own.
    PyObject* tuple = stringListToPyTuple({"a", "\xc3\xa9t\xc3\xa9", ""});
    ASSERT_NE(tuple, nullptr);
    PyObject* repr = PyObject_Repr(tuple);
    // The characters belong to the `repr` object, so they are compared before it is released.
    EXPECT_STREQ(PyUnicode_AsUTF8(repr), "('a', '\xc3\xa9t\xc3\xa9', '')");
    Py_DECREF(repr);
    Py_DECREF(tuple);
}
