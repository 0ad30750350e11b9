// Python-backed transcoders: the conversion table of the ten numeric types
// and of the string transcoder, the choice between the calling thread's
// state and the plug-in's session, the lock and the no-GUI-wait mark.
#include "VelkamTestSupport.h"

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "ICDNoGuiWait.h"
#include "ProxyPluginPyNumericTranscoder.h"
#include "ProxyPluginPyStringTranscoder.h"
#include "PythonErrors.h"

using velkamtest::PluginTest;
using velkamtest::waitFor;

namespace {

// The script's objects: `Obj(enc=..., dec=...)` returns the given values
// ('raise' raises ValueError) and keeps what it was given in `seen`.
const char* const kTranscoderObjects =
    "class Obj:\n"
    "    def __init__(self, enc=0, dec=0, **kw):\n"
    "        self.enc, self.dec, self.seen = enc, dec, []\n"
    "        self.__dict__.update(kw)\n"
    "    def encode(self, v):\n"
    "        self.seen.append(v)\n"
    "        if self.enc == 'raise': raise ValueError('bad value %r' % (v,))\n"
    "        return self.enc\n"
    "    def decode(self, raw):\n"
    "        self.seen.append(raw)\n"
    "        if self.dec == 'raise': raise ValueError('bad raw %r' % (raw,))\n"
    "        return self.dec\n"
    "class NoDecode:\n"
    "    def encode(self, v): return 1\n";

// True while the calling thread carries the no-GUI-wait mark; the script
// reaches it as `marked()`.
PyObject* markedNow(PyObject*, PyObject*)
{
    return PyBool_FromLong(ICDNoGuiWait::isMarked() ? 1 : 0);
}
PyMethodDef kMarked = {"marked", markedNow, METH_NOARGS, nullptr};

class TranscoderTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        plugin = attached(kTranscoderObjects);
        session = plugin->getSession();
        PySession::Use use(session);
        PyRef function(PyCFunction_New(&kMarked, nullptr));
        PyDict_SetItemString(session->getGlobalDict(), "marked", function.get());
    }
    void TearDown() override
    {
        settleBridge(plugin);
        {
            PySession::Use use(session);
            for (auto& transcoder : made)
                transcoder.first->releasePythonObjects();
        }
        for (auto& transcoder : made)
            transcoder.second();
        made.clear();
        PluginTest::TearDown();
    }

    // A transcoder over the object that `expression` gives in the session;
    // the object is also bound to the global name `o`.
    template <class Transcoder>
    Transcoder* make(const std::string& expression, bool virtualMessage = false, bool pythonDriver = false)
    {
        PySession::Use use(session);
        PyObject* globals = session->getGlobalDict();
        PyRef object(PyRun_String(expression.c_str(), Py_eval_input, globals, globals));
        EXPECT_TRUE(object) << session->takeError(false);
        PyDict_SetItemString(globals, "o", object.get());
        auto* transcoder = new Transcoder(session, object.get(), virtualMessage, pythonDriver);
        made.emplace_back(transcoder, [transcoder] { delete transcoder; });
        // An object without a method leaves its AttributeError for the caller
        // (the module function reports it); none of these tests looks at it.
        PyErr_Clear();
        return transcoder;
    }
    std::string py(const std::string& expression) { return repr(plugin, expression); }

    ProxyPythonPlugin* plugin = nullptr;
    PySession* session = nullptr;
    // Each with the deletion of its own class: the base's destructor is not
    // virtual.
    std::vector<std::pair<ProxyPluginPyBaseTrascoder*, std::function<void()>>> made;
};

// Runs `call` on the direct path (the test thread holds the plug-in's own
// state and the transcoder was made for a Python-driver handler), where a
// Python error left behind would be seen by the running script. Answers
// the call's result; `errorLeft` tells whether an error stayed set.
template <class Call>
bool onScriptThread(PySession* session, Call call, bool* errorLeft)
{
    PySession::Use use(session);
    const bool result = call();
    *errorLeft = PyErr_Occurred() != nullptr;
    PyErr_Clear();
    return result;
}

struct EncodeRow {
    const char* object;
    bool ok;
    unsigned long long raw;
    const char* err;  // the standard error's text; null: starts with the python-errors header
};

// Called outside any message, a failure's reason is its own line; a message
// tells it with the interface, the message and the field (see
// ProxyPluginPyHandlerEncoding_test).
#define OUT_OF_RANGE ": return value out of range (0 to 18446744073709551614)\n"
const EncodeRow kEncodeRows[] = {
    {"Obj(enc=-1)", false, 0, "ERROR:: encode returned -1" OUT_OF_RANGE},
    {"Obj(enc=2**64-1)", false, 0, "ERROR:: encode returned 18446744073709551615" OUT_OF_RANGE},
    {"Obj(enc=3.5)", false, 0, "ERROR:: encode returned 3.5, not an int\n"},
    {"Obj(enc=None)", false, 0, "ERROR:: encode returned None, not an int\n"},
    {"Obj(enc='text')", false, 0, "ERROR:: encode returned 'text', not an int\n"},
    {"Obj(enc=2**64)", false, 0, "ERROR:: encode returned 18446744073709551616" OUT_OF_RANGE},
    {"Obj(enc=2**64-2)", true, 18446744073709551614ull, ""},
    {"Obj(enc=0)", true, 0, ""},
    {"Obj(enc='raise')", false, 0, nullptr},
};

template <class T>
void checkEncodeTable(PySession* session,
                      const std::function<ProxyPluginPyNumericTranscoder<T>*(const std::string&)>& make,
                      const std::function<std::string(const std::string&)>& py)
{
    for (const EncodeRow& row : kEncodeRows) {
        SCOPED_TRACE(std::string(icd_value_traits<T>::name) + " " + row.object);
        auto* transcoder = make(row.object);
        unsigned long long raw = 12345;
        bool errorLeft = true;
        testing::internal::CaptureStderr();
        const bool ok = onScriptThread(session, [&] { return transcoder->encode(static_cast<T>(7), &raw); },
                                       &errorLeft);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, row.ok);
        EXPECT_FALSE(errorLeft);
        EXPECT_EQ(raw, row.ok ? row.raw : 12345ull);
        if (row.err != nullptr) {
            EXPECT_EQ(err, row.err);
        } else {
            // One line: the exception, then where it was raised.
            const std::string& error = transcoder->lastError();
            const std::size_t where = error.find('\n');
            ASSERT_NE(where, std::string::npos) << error;
            EXPECT_EQ(err, "ERROR:: encode returns python errors: " + error.substr(where + 1) + " (" +
                               error.substr(0, where) + ")\n");
        }
        // The value arrives as a float for the floating types, else as an int.
        EXPECT_EQ(py("o.seen"), std::is_floating_point_v<T> ? "[7.0]" : "[7]");
    }
}

} // namespace

TEST_F(TranscoderTest, EncodeTableForTheTenTypes)
{
#define ENCODE_TABLE(T)                                                                              \
    checkEncodeTable<T>(session, [this](const std::string& e) {                                 \
        return make<ProxyPluginPyNumericTranscoder<T>>(e, false, true); },                            \
        [this](const std::string& e) { return py(e); });
    ICD_FOR_EACH_VALUE_TYPE(ENCODE_TABLE)
#undef ENCODE_TABLE
}

TEST_F(TranscoderTest, AnEncodeThatRaisesPrintsWhereAndWhat)
{
    auto* transcoder = make<ProxyPluginPyNumericTranscoder<int>>("Obj(enc='raise')");
    unsigned long long raw = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(transcoder->encode(-4, &raw));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("ERROR:: encode returns python errors: <class 'ValueError'>: bad value -4 (File \"", 0),
              0u)
        << err;
    EXPECT_THAT(err, testing::EndsWith("plugin.py\", line 11, in encode)\n"));
}

// A decode result as the value type's letter converts it, on the direct
// path; after each row a correct decode of the same transcoder succeeds.
struct DecodeRow {
    const char* type;
    const char* result;  // the decode method's result
    bool ok;
    const char* value;   // the stored value's text when ok
    const char* err;     // "" none; null: starts with the python-errors header
};

// A number outside the value type's range is refused, unsigned types
// included (never cut to the type's low bits), with a line that says so; a
// result of another type, or one the field cannot show as a number, with a
// line that says that.
#define REFUSED "ERROR:: decode returned "
const DecodeRow kDecodeRows[] = {
    {"unsigned short", "2**16+5", false, "", REFUSED "65541, out of range for unsigned short (0 to 65535)\n"},
    {"unsigned short", "70000", false, "", REFUSED "70000, out of range for unsigned short (0 to 65535)\n"},
    {"unsigned short", "65535", true, "65535", ""},
    {"unsigned short", "-1", false, "", REFUSED "-1, out of range for unsigned short (0 to 65535)\n"},
    {"short", "2**16+5", false, "", REFUSED "65541, out of range for short (-32768 to 32767)\n"},
    {"short", "-32768", true, "-32768", ""},
    {"int", "2**31", false, "", REFUSED "2147483648, out of range for int (-2147483648 to 2147483647)\n"},
    {"int", "-2**31", true, "-2147483648", ""},
    {"unsigned int", "2**32+3", false, "", REFUSED "4294967299, out of range for unsigned int (0 to 4294967295)\n"},
    {"unsigned int", "2**32-1", true, "4294967295", ""},
    {"long", "2**31", false, "", REFUSED "2147483648, out of range for long (-2147483648 to 2147483647)\n"},
    {"long", "-2**31", true, "-2147483648", ""},
    {"unsigned long", "2**32+7", false, "", REFUSED "4294967303, out of range for unsigned long (0 to 4294967295)\n"},
    {"unsigned long", "2**32-1", true, "4294967295", ""},
    {"long long", "2**63", false, "",
     REFUSED "9223372036854775808, out of range for long long (-9223372036854775808 to 9223372036854775807)\n"},
    {"unsigned long long", "-1", false, "",
     REFUSED "-1, out of range for unsigned long long (0 to 18446744073709551615)\n"},
    {"unsigned long long", "2**64-1", true, "18446744073709551615", ""},
    {"double", "2.5", true, "2.5", ""},
    {"float", "3", true, "3", ""},
    {"float", "1e300", false, "", REFUSED "1e+300, out of range for float\n"},
    {"double", "'text'", false, "", REFUSED "'text', not a number\n"},
    {"int", "None", false, "", REFUSED "None, not an int\n"},
    {"double", "None", false, "", REFUSED "None, not a number\n"},
    {"unsigned short", "2.0", false, "", REFUSED "2.0, not an int\n"},
    {"double", "float('nan')", false, "", REFUSED "nan, not a number\n"},
    {"float", "float('nan')", false, "", REFUSED "nan, not a number\n"},
    {"double", "float('-inf')", false, "", REFUSED "-inf, not a finite number\n"},
    {"float", "float('inf')", false, "", REFUSED "inf, not a finite number\n"},
    {"int", "'raise'", false, "", nullptr},
};

template <class T>
void checkDecodeRow(const DecodeRow& row, PySession* session,
                    ProxyPluginPyNumericTranscoder<T>* transcoder,
                    const std::function<std::string(const std::string&)>& py)
{
    T value = static_cast<T>(1);
    bool errorLeft = true;
    testing::internal::CaptureStderr();
    const bool ok = onScriptThread(session, [&] { return transcoder->decode(9ull, &value); }, &errorLeft);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, row.ok);
    EXPECT_FALSE(errorLeft);
    std::ostringstream text;
    text << +value;
    EXPECT_EQ(text.str(), row.ok ? row.value : "1");
    if (row.err != nullptr)
        EXPECT_EQ(err, row.err);
    else
        EXPECT_EQ(err.rfind("ERROR:: decode returns python errors: <class 'ValueError'>: ", 0), 0u) << err;
    // The next decode that converts well succeeds.
    py("setattr(o, 'dec', 2)");
    EXPECT_TRUE(onScriptThread(session, [&] { return transcoder->decode(9ull, &value); }, &errorLeft));
    EXPECT_EQ(value, static_cast<T>(2));
    EXPECT_EQ(py("o.seen"), "[9, 9]");
}

TEST_F(TranscoderTest, DecodeTableByLetter)
{
    for (const DecodeRow& row : kDecodeRows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.result);
        const std::string object = std::string("Obj(dec=") + row.result + ")";
        bool matched = false;
#define DECODE_ROW(T)                                                                              \
    if (std::string(row.type) == icd_value_traits<T>::name) {                                     \
        matched = true;                                                                            \
        checkDecodeRow<T>(row, session, make<ProxyPluginPyNumericTranscoder<T>>(object, false, true), \
                          [this](const std::string& e) { return py(e); });                        \
    }
        ICD_FOR_EACH_VALUE_TYPE(DECODE_ROW)
#undef DECODE_ROW
        EXPECT_TRUE(matched);
    }
}

TEST_F(TranscoderTest, SignedAndUnsignedRawValuesReachDecodeAsTheyAre)
{
    auto* transcoder = make<ProxyPluginPyNumericTranscoder<long long>>("Obj(dec=1)");
    long long value = 0;
    EXPECT_TRUE(transcoder->decode(-3ll, &value));
    EXPECT_TRUE(transcoder->decode(18446744073709551615ull, &value));
    EXPECT_EQ(py("o.seen"), "[-3, 18446744073709551615]");
}

TEST_F(TranscoderTest, NamesComeFromAStrNameOnly)
{
    EXPECT_EQ(make<ProxyPluginPyNumericTranscoder<int>>("Obj(name='scaled')")->getName(), "scaled");
    {
        auto* transcoder = make<ProxyPluginPyNumericTranscoder<int>>("Obj(name=5)");
        EXPECT_EQ(transcoder->getName(), "ProxyPluginPyTranscoder");
        PySession::Use use(session);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    EXPECT_EQ(make<ProxyPluginPyNumericTranscoder<int>>("Obj()")->getName(), "ProxyPluginPyTranscoder");
    EXPECT_EQ(make<ProxyPluginPyStringTranscoder>("Obj(name='x')")->getName(), "ProxyPluginPyStringTranscoder");
}

struct StringRow {
    const char* object;
    bool decode;  // else encode
    bool ok;
    const char* out;
    const char* err;  // the line written, or the start of the python-errors one
};

const StringRow kStringRows[] = {
    {"Obj(dec='dé')", true, true, "d\xc3\xa9", ""},
    {"Obj(enc='out')", false, true, "out", ""},
    {"Obj(dec=b'bytes')", true, false, "", "ERROR:: decode returned b'bytes', not a str\n"},
    {"Obj(enc=None)", false, false, "", "ERROR:: encode returned None, not a str\n"},
    {"Obj(enc='raise')", false, false, "", "ERROR:: encode returns python errors: <class 'ValueError'>: "},
    {"Obj(dec='raise')", true, false, "", "ERROR:: decode returns python errors: <class 'ValueError'>: "},
};

TEST_F(TranscoderTest, StringTable)
{
    for (const StringRow& row : kStringRows) {
        SCOPED_TRACE(row.object);
        auto* transcoder = make<ProxyPluginPyStringTranscoder>(row.object, false, true);
        std::string out = "before";
        bool errorLeft = true;
        testing::internal::CaptureStderr();
        const bool ok = onScriptThread(
            session, [&] { return row.decode ? transcoder->decode("in\xc3\xa9", &out) : transcoder->encode("in", &out); },
            &errorLeft);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, row.ok);
        EXPECT_FALSE(errorLeft);
        EXPECT_EQ(out, row.ok ? row.out : "before");
        if (std::string(row.err).find("python errors") != std::string::npos)
            EXPECT_EQ(err.rfind(row.err, 0), 0u) << err;
        else
            EXPECT_EQ(err, row.err);
        EXPECT_EQ(py("o.seen"), row.decode ? "['iné']" : "['in']");
        EXPECT_FALSE(transcoder->decode("x", nullptr));
    }
}

// An inert object fails at once: with the lock held by another thread and
// the interpreter lock held by this one, a conversion that took either would
// never come back.
TEST_F(TranscoderTest, AnInertObjectFailsAtOnceWithoutLockOrSession)
{
    auto* numeric = make<ProxyPluginPyNumericTranscoder<int>>("NoDecode()");
    auto* text = make<ProxyPluginPyStringTranscoder>("NoDecode()");
    EXPECT_FALSE(numeric->isValid());
    std::mutex m;
    std::condition_variable changed;
    bool holding = false, release = false;
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(ProxyPluginPyBaseTrascoder::transcoder_mutex);
        std::unique_lock<std::mutex> state(m);
        holding = true;
        changed.notify_all();
        changed.wait(state, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> state(m);
        ASSERT_TRUE(changed.wait_for(state, std::chrono::seconds(20), [&] { return holding; }));
    }
    std::atomic<int> answers{0};
    testing::internal::CaptureStderr();
    {
        PySession::Use use(session);
        std::thread converter([&] {
            unsigned long long raw = 0;
            int value = 0;
            std::string out;
            answers += !numeric->encode(1, &raw) + !numeric->decode(1ull, &value) + !numeric->decode(1ll, &value) +
                       !text->encode("a", &out) + !text->decode("a", &out);
        });
        const bool done = waitFor([&] { return answers.load() == 5; }, 20.0);
        if (!done) {
            std::fprintf(stderr, "an inert conversion waited\n");
            std::abort();
        }
        converter.join();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    {
        std::lock_guard<std::mutex> state(m);
        release = true;
    }
    changed.notify_all();
    holder.join();
}

// Whether a conversion may use the calling thread's state, by message kind,
// bus driver and what the thread holds.
TEST_F(TranscoderTest, TheDirectPathNeedsTheDriverAPlainMessageAndTheOwnSession)
{
    ProxyPythonPlugin* other = makePlugin("x = 1\n", "other.py");
    other->onSetDrevik(icd.handler.get());
    struct Row {
        bool virtualMessage, pythonDriver;
        int holds;  // 0 nothing, 1 own session, 2 another session
        bool direct;
    } rows[] = {
        {false, true, 1, true},  {false, false, 1, false}, {true, true, 1, false},
        {false, true, 0, false}, {false, true, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.virtualMessage) + std::to_string(row.pythonDriver) + std::to_string(row.holds));
        auto* transcoder = make<ProxyPluginPyNumericTranscoder<int>>("Obj()", row.virtualMessage, row.pythonDriver);
        if (row.holds == 0) {
            EXPECT_EQ(transcoder->GIL_check(), row.direct);
        } else {
            PySession::Use use(row.holds == 1 ? session : other->getSession());
            EXPECT_EQ(transcoder->GIL_check(), row.direct);
        }
    }
}

// From a thread that holds another session's state (the bus driver's own,
// typically), the script's object still runs in the plug-in's interpreter.
TEST_F(TranscoderTest, AConversionOnAnotherSessionsThreadRunsInThePluginsInterpreter)
{
    ProxyPythonPlugin* other = makePlugin("x = 1\n", "other.py");
    other->onSetDrevik(icd.handler.get());
    run(plugin, "sys.tag = 'plugin'\n"
                "class Where(Obj):\n"
                "    def encode(self, v):\n"
                "        import sys as s\n"
                "        return 1 if getattr(s, 'tag', None) == 'plugin' else 2\n");
    auto* transcoder = make<ProxyPluginPyNumericTranscoder<int>>("Where()", false, true);
    unsigned long long raw = 0;
    PySession::Use use(other->getSession());
    EXPECT_TRUE(transcoder->encode(3, &raw));
    EXPECT_EQ(raw, 1u);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(TranscoderTest, AConversionCarriesTheNoGuiWaitMark)
{
    run(plugin, "class Marks(Obj):\n"
                "    def encode(self, v):\n"
                "        self.seen.append(marked())\n"
                "        return 0\n");
    EXPECT_FALSE(ICDNoGuiWait::isMarked());
    for (bool direct : {false, true}) {
        auto* transcoder = make<ProxyPluginPyNumericTranscoder<int>>("Marks()", false, direct);
        unsigned long long raw = 0;
        if (direct) {
            PySession::Use use(session);
            EXPECT_TRUE(transcoder->encode(1, &raw));
        } else {
            EXPECT_TRUE(transcoder->encode(1, &raw));
        }
        EXPECT_EQ(py("o.seen"), "[True]");
        EXPECT_FALSE(ICDNoGuiWait::isMarked());
    }
}
