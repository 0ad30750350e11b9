#pragma once
// The Python side shared by the Python-backed transcoders: the script's
// object with its `encode` and `decode` methods, the one lock that
// serialises every Python-backed conversion of the process, and the rule
// that tells whether a conversion may call Python on the thread state the
// calling thread already holds or must enter the plug-in's session first.
//
// A field calls its transcoder on whatever thread packs or unpacks it: the
// dispatcher, a bus driver's thread (the Python bus driver's one already runs
// Python), a script thread. Every conversion:
//   - fails at once, taking no lock, when the object is inert (it lacked a
//     callable `encode` or `decode` when the transcoder was made);
//   - marks its thread as one that must not wait for the GUI thread, since
//     the GUI thread may be waiting for a commit that waits for this lock;
//   - takes `transcoder_mutex`, letting the interpreter lock go while it
//     waits (its holder may need the interpreter lock to finish);
//   - calls Python directly or inside a session guard (GIL_check);
//   - never returns with a Python error set.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <mutex>
#include <string>

typedef struct _object PyObject;
class PySession;

class __attribute__((visibility("default"))) ProxyPluginPyBaseTrascoder
{
public:
    // Called with the interpreter lock held, in the plug-in's session. Takes
    // references to `encoder` and its two methods. When a method is missing,
    // the AttributeError of its lookup is left set for the caller.
    ProxyPluginPyBaseTrascoder(PySession* session, PyObject* encoder, bool virtualMessage, bool pythonDriver);
    // Touches no Python object: a field may destroy its transcoder on any
    // thread, with or without the interpreter lock.
    ~ProxyPluginPyBaseTrascoder();
    ProxyPluginPyBaseTrascoder(const ProxyPluginPyBaseTrascoder&) = delete;
    ProxyPluginPyBaseTrascoder& operator=(const ProxyPluginPyBaseTrascoder&) = delete;

    // True when the conversion may call Python on the calling thread's
    // current thread state: the field's message is not virtual, the handler
    // is served by the Python bus driver, and the calling thread already runs
    // Python with a thread state of the plug-in's own session.
    bool GIL_check();

    // Lets the Python objects go. With the interpreter lock held; for a
    // transcoder that is discarded before any field took it.
    void releasePythonObjects();

    bool isValid() const { return _valid; }
    // The text of the latest failure (empty while none happened). Read it
    // when no conversion runs.
    const std::string& lastError() const { return _error; }

    // Serialises every conversion of every Python-backed transcoder. The
    // thread that holds it may take it again: a script's `encode` may commit
    // another field that has a Python-backed transcoder.
    static std::recursive_mutex transcoder_mutex;

protected:
    // Runs `step` under the rules above; `step` is a callable giving bool.
    template <class Step>
    bool convert(Step&& step);
    bool enterAndRun(bool (*call)(void*), void* context);

    // A failure is not written here: its reason goes to the message that
    // converts (ICDFailureReason), which tells it in one line with the
    // interface, the message and the field. Each gives false.
    //
    // With a Python error set: keeps its text as the last error, gives
    // "<method> returns python errors: " and that text on one line, and
    // clears it.
    bool reportPythonFailure(const char* method);
    // Raises MemoryError with `text` and reports it as above.
    bool reportMissingMethod(const char* text, const char* method);
    // Gives `reason` as it is.
    static bool reportFailure(const std::string& reason);
    // A script's result in a reason: its representation, cut when long
    // ('abc', 3.5, None, b'x' each tell their type).
    static std::string describe(PyObject* result);

    PySession* _session;
    PyObject* _encoder;
    bool _virtual_message;
    bool _python_driver;
    std::string _error;
    bool _valid = false;
    const char* _format = "";
    PyObject* _encode_method = nullptr;
    PyObject* _decode_method = nullptr;
};

template <class Step>
bool ProxyPluginPyBaseTrascoder::convert(Step&& step)
{
    if (!_valid)
        return false;
    return enterAndRun([](void* context) { return (*static_cast<Step*>(context))(); }, &step);
}
