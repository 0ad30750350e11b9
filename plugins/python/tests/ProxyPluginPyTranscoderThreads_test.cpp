// Python-backed transcoders used from several threads: conversions never
// overlap, a thread that holds the interpreter lock waits for the lock of
// the conversions without keeping the interpreter lock, and a conversion
// that commits another Python-transcoded field does not wait for itself.
#include "VelkamTestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ProxyPluginPyNumericTranscoder.h"
#include "PythonErrors.h"

using velkamtest::PluginTest;
using velkamtest::waitFor;

namespace {

const char* const kThreadsScript =
    "import threading, time\n"
    "active = 0\n"
    "most = 0\n"
    "calls = 0\n"
    "class Busy:\n"
    "    # Lets the interpreter lock go in the middle of every conversion.\n"
    "    def encode(self, v):\n"
    "        global active, most, calls\n"
    "        active += 1\n"
    "        most = max(most, active)\n"
    "        calls += 1\n"
    "        time.sleep(0.001)\n"
    "        active -= 1\n"
    "        return 1\n"
    "    def decode(self, raw):\n"
    "        return self.encode(raw)\n"
    "started = threading.Event()\n"
    "gate = threading.Event()\n"
    "class Gated:\n"
    "    def encode(self, v):\n"
    "        started.set()\n"
    "        gate.wait(60)\n"
    "        return 2\n"
    "    def decode(self, raw): return 0\n"
    "class Plain:\n"
    "    def encode(self, v): return 3\n"
    "    def decode(self, raw): return 0\n"
    "class CommitsAnother:\n"
    "    seen = []\n"
    "    def encode(self, v):\n"
    "        CommitsAnother.seen.append(pp.setMessageFieldReserved(pid, hid, 'Other', 'o_value', 1))\n"
    "        CommitsAnother.seen.append(pp.commitSingleMessageField(pid, hid, 'Other', 'o_value'))\n"
    "        return 1\n"
    "    def decode(self, raw): return 0\n"
    "class CommitsSame:\n"
    "    seen = []\n"
    "    def encode(self, v):\n"
    "        CommitsSame.seen.append(pp.setMessageFieldReserved(pid, hid, 'Values', 'f_ushort', 1))\n"
    "        CommitsSame.seen.append(pp.commitSingleMessageField(pid, hid, 'Values', 'f_ushort'))\n"
    "        return 1\n"
    "    def decode(self, raw): return 0\n"
    "class Inner:\n"
    "    seen = []\n"
    "    def encode(self, v):\n"
    "        Inner.seen.append(v)\n"
    "        return v\n"
    "    def decode(self, raw): return raw\n";

// A hang is a failure: ends the program with a line instead of blocking
// the run for good.
void finishOrDie(const std::function<bool()>& done, const char* what, double seconds = 30.0)
{
    if (!waitFor(done, seconds)) {
        std::fprintf(stderr, "timed out: %s\n", what);
        std::abort();
    }
}

class ThreadsTest : public PluginTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(icd.load(testDataFile("transcoders.xml"))) << icd.handler->getparseXMLError();
        plugin = attached(kThreadsScript);
        session = plugin->getSession();
    }
    void TearDown() override
    {
        settleBridge(plugin);
        {
            PySession::Use use(session);
            for (auto* transcoder : made)
                transcoder->releasePythonObjects();
        }
        for (auto* transcoder : made)
            delete transcoder;
        made.clear();
        PluginTest::TearDown();
    }
    ProxyPluginPyNumericTranscoder<int>* make(const std::string& expression, bool pythonDriver = false)
    {
        PySession::Use use(session);
        PyObject* globals = session->getGlobalDict();
        PyRef object(PyRun_String(expression.c_str(), Py_eval_input, globals, globals));
        EXPECT_TRUE(object) << session->takeError(false);
        made.push_back(new ProxyPluginPyNumericTranscoder<int>(session, object.get(), false, pythonDriver));
        return made.back();
    }
    std::string py(const std::string& expression) { return repr(plugin, expression); }

    ProxyPythonPlugin* plugin = nullptr;
    PySession* session = nullptr;
    std::vector<ProxyPluginPyNumericTranscoder<int>*> made;
};

} // namespace

// Each conversion lets the interpreter lock go halfway; the other thread's
// conversions still never start before it has ended.
TEST_F(ThreadsTest, TwoThreadsConvertOneAfterTheOther)
{
    ProxyPluginPyNumericTranscoder<int>* first = make("Busy()");
    ProxyPluginPyNumericTranscoder<int>* second = make("Busy()");
    std::atomic<int> failures{0}, finished{0};
    auto convert = [&](ProxyPluginPyNumericTranscoder<int>* transcoder) {
        for (int i = 0; i < 40; ++i) {
            unsigned long long raw = 0;
            int value = 0;
            failures += !transcoder->encode(i, &raw) + !transcoder->decode(1ull, &value);
        }
        ++finished;
    };
    std::thread a(convert, first), b(convert, second);
    finishOrDie([&] { return finished.load() == 2; }, "two converting threads");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(py("(calls, most)"), "(160, 1)");
}

// One conversion holds the lock while its Python code waits; a thread that
// holds the interpreter lock and wants the lock too must let the
// interpreter lock go meanwhile, or the script could never open the gate.
TEST_F(ThreadsTest, AWaitForTheLockLetsTheInterpreterLockGo)
{
    ProxyPluginPyNumericTranscoder<int>* gated = make("Gated()");
    ProxyPluginPyNumericTranscoder<int>* plain = make("Plain()", true);
    std::atomic<bool> gatedDone{false}, plainDone{false}, plainEntering{false};
    unsigned long long gatedRaw = 0, plainRaw = 0;
    std::thread holder([&] {
        gated->encode(1, &gatedRaw);
        gatedDone = true;
    });
    finishOrDie([&] { return py("started.is_set()") == "True"; }, "the gated conversion to start");
    std::thread waiter([&] {
        // The script's own thread state: the direct path, lock held.
        PySession::Use use(session);
        plainEntering = true;
        plain->encode(1, &plainRaw);
        plainDone = true;
    });
    finishOrDie([&] { return plainEntering.load(); }, "the waiting thread to start");
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        run(plugin, "gate.set()");
        opened = true;
    });
    finishOrDie([&] { return opened.load() && gatedDone.load() && plainDone.load(); },
                "the gate to open and both conversions to end");
    holder.join();
    waiter.join();
    opener.join();
    EXPECT_EQ(gatedRaw, 2u);
    EXPECT_EQ(plainRaw, 3u);
}

// The script's encode of one field commits a field of another message that
// has a Python-backed transcoder, on the same thread, inside the first
// conversion.
TEST_F(ThreadsTest, AConversionCommittingAnotherPythonFieldCompletes)
{
    testing::internal::CaptureStdout();
    run(plugin, "r = [pp.setEncodingFrom(pid, hid, 'Values', 'f_uint', CommitsAnother()),\n"
                "     pp.setEncodingFrom(pid, hid, 'Other', 'o_value', Inner())]\n");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(py("r"), "[True, True]");
    ICDGenericMessageField* ushort = icd.field("Other", "o_value");
    ICDGenericMessageField* uint = icd.field("Values", "f_uint");
    ASSERT_TRUE(ushort->set(std::string("321")));
    ASSERT_TRUE(uint->set(std::string("5")));
    std::atomic<bool> done{false};
    std::thread committer([&] {
        icd.message("Values")->commitChanges();
        done = true;
    });
    finishOrDie([&] { return done.load(); }, "the nested conversion");
    committer.join();
    EXPECT_EQ(py("CommitsAnother.seen"), "[True, True]");
    EXPECT_EQ(py("321 in Inner.seen"), "True");
}

// The script's encode commits a field of the very message being committed,
// on the same thread: that commit is refused at once, and the field keeps
// its value pending for the next commit of the message.
TEST_F(ThreadsTest, AConversionCommittingAFieldOfItsOwnMessageIsRefusedWithoutWaiting)
{
    testing::internal::CaptureStdout();
    run(plugin, "r = [pp.setEncodingFrom(pid, hid, 'Values', 'f_uint', CommitsSame()),\n"
                "     pp.setEncodingFrom(pid, hid, 'Values', 'f_ushort', Inner())]\n");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(py("r"), "[True, True]");
    ICDMessage* values = icd.message("Values");
    ICDGenericMessageField* ushort = icd.field("Values", "f_ushort");
    ICDGenericMessageField* uint = icd.field("Values", "f_uint");
    ASSERT_TRUE(ushort->set(std::string("321")));
    ASSERT_TRUE(uint->set(std::string("5")));
    std::atomic<bool> done{false};
    std::atomic<bool> committed{false};
    std::thread committer([&] {
        committed = values->commitSingleField(uint);
        done = true;
    });
    finishOrDie([&] { return done.load(); }, "the commit nested in its own message's conversion");
    committer.join();
    EXPECT_TRUE(committed.load());
    EXPECT_EQ(py("CommitsSame.seen"), "[True, False]");
    EXPECT_EQ(py("321 in Inner.seen"), "False");
    EXPECT_TRUE(ushort->hasPendingChanges());
    values->commitChanges();
    EXPECT_EQ(py("321 in Inner.seen"), "True");
    EXPECT_FALSE(ushort->hasPendingChanges());
}
