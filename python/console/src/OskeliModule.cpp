// The Python module `_oskeli`: thin functions that check and convert their
// arguments, call the C++ operation of the same name and convert the result.
// Errors are Python exceptions with fixed texts; no C++ exception gets out.
#include "OskeliModule.h"

#include "PointerObjects.h"
#include "PyOskeli.h"
#include "InterpreterLockRelease.h"
#include "PyMainInterp.h"
#include "PyOskeliDialogs.h"

#include <climits>
#include <new>
#include <string>
#include <vector>

namespace {

// Becomes PYTHON_OSKELI_VER of `_oskeli` alone: offerFunctions copies the functions listed in
// g_oskeliMethods, not this constant.
const char* const kVersion = "1.0.0.0";

// ---------------------------------------------------------------- arguments

PyObject* argumentError(PyObject* kind, const char* function, int position, const char* type)
{
    // Reads for example: in method 'ReadFromChannel', argument 1 of type 'unsigned int'. The null
    // result lets a PyObject* function raise and return in one statement.
    PyErr_Format(kind, "in method '%s', argument %d of type '%s'", function, position, type);
    return nullptr;
}

// An int from 0 to `max`; TypeError for anything else, OverflowError out of
// range.
bool unsignedArgument(PyObject* object, unsigned long long max, const char* function, int position,
                      const char* type, unsigned long long* value)
{
    // A bool passes, since Python's bool is a subclass of int: True counts as 1. A float is
    // refused, even 1.0.
    if (!PyLong_Check(object)) {
        argumentError(PyExc_TypeError, function, position, type);
        return false;
    }
    *value = PyLong_AsUnsignedLongLong(object);
    // The conversion gives the largest unsigned value both for a failure and for that value
    // itself, so only a pending exception tells the two apart. A negative int fails this way,
    // while 4294967296 against UINT_MAX converts without error and is caught by the last
    // comparison. Python's own error is cleared to make room for the fixed text.
    if ((*value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) || *value > max) {
        PyErr_Clear();
        argumentError(PyExc_OverflowError, function, position, type);
        return false;
    }
    return true;
}

bool uintArgument(PyObject* object, const char* function, int position, unsigned int* value)
{
    // The range check needs the full value. After it the narrowing cast loses nothing.
    unsigned long long wide = 0;
    if (!unsignedArgument(object, UINT_MAX, function, position, "unsigned int", &wide))
        return false;
    *value = static_cast<unsigned int>(wide);
    return true;
}

// A str as UTF-8, or None as null. Bytes are no text.
bool textArgument(PyObject* object, const char** text, Py_ssize_t* size = nullptr)
{
    *text = nullptr;
    // None leaves *size as it was, so a caller that asks for the size sets it beforehand.
    if (object == Py_None)
        return true;
    // Failure sets no exception: the caller chooses between a TypeError and the list of
    // prototypes. On success the text belongs to the str object, so it is good only while that
    // object lives; the argument tuple holds it for the length of the call.
    if (!PyUnicode_Check(object))
        return false;
    *text = PyUnicode_AsUTF8AndSize(object, size);
    if (*text == nullptr) {
        PyErr_Clear(); // lone surrogates: no UTF-8 form
        return false;
    }
    return true;
}

bool boolArgument(PyObject* object, const char* function, int position, bool* value)
{
    // Stricter than the int arguments: 0, 1 and None are refused, not read as truth values.
    if (!PyBool_Check(object)) {
        argumentError(PyExc_TypeError, function, position, "bool");
        return false;
    }
    *value = object == Py_True;
    return true;
}

// The cast from void* is unchecked, so `capsule` must name the kind of object that T is. None
// succeeds with a null pointer, and a caller that cannot work with null has to test for it.
template <class T>
bool pointerArgument(PyObject* object, const char* capsule, const char* function, int position,
                     const char* type, T** pointer)
{
    void* raw = nullptr;
    if (!pointers::read(object, capsule, &raw)) {
        argumentError(PyExc_TypeError, function, position, type);
        return false;
    }
    *pointer = static_cast<T*>(raw);
    return true;
}

// The position is fixed at 1 because the functions that use this take the record as their first
// argument.
bool recordArgument(PyObject* object, const char* function, interpIO** record)
{
    return pointerArgument(object, pointers::kRecord, function, 1, "interpIO *", record);
}

// Getters refuse a None (or emptied) record.
bool existingRecordArgument(PyObject* object, const char* function, interpIO** record)
{
    if (!recordArgument(object, function, record))
        return false;
    // pointers::read reports both cases as success with null. Stopping them here lets the lambdas
    // of the getters use the record without a test.
    if (*record == nullptr) {
        argumentError(PyExc_TypeError, function, 1, "interpIO *");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- C++ errors

// Runs `operation`, turning a C++ exception into the MemoryError of its kind.
// The prototype of the error text is `function(arguments)`.
template <class Operation>
PyObject* guarded(const char* function, const char* arguments, Operation operation)
{
    // The operation returns a new reference, or null with a Python exception already set, which
    // passes through unchanged. LostOutputChannel is caught first because the general handler
    // would replace its own text. Any other exception in a read gives "Unknown Exception in
    // ReadFromChannel(unsigned int)".
    try {
        return operation();
    } catch (const LostOutputChannel& lost) {
        PyErr_SetString(PyExc_MemoryError, lost.what());
    } catch (...) {
        PyErr_Format(PyExc_MemoryError, "Unknown Exception in %s(%s)", function, arguments);
    }
    return nullptr;
}

// Bytes that are not valid UTF-8 become lone surrogates instead of an error, 0xFF for example
// U+DCFF. This matters for long replies: the read buffer cuts them at 1023 bytes, which can split
// a character. textArgument refuses such a string when a script passes it back.
PyObject* text(const std::string& utf8)
{
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogateescape");
}

// ---------------------------------------------------------------- channels

PyObject* writeToChannel(PyObject*, PyObject* args)
{
    // Both references are borrowed from the argument tuple, so no path here releases them.
    PyObject* channelObject = nullptr;
    PyObject* textObject = nullptr;
    if (!PyArg_ParseTuple(args, "OO:WriteToChannel", &channelObject, &textObject))
        return nullptr;
    unsigned int channel = 0;
    const char* written = nullptr;
    // Stays 0 for None, whose null text makes WriteToChannel return before it looks up the
    // channel.
    Py_ssize_t size = 0;
    if (!uintArgument(channelObject, "WriteToChannel", 1, &channel))
        return nullptr;
    if (!textArgument(textObject, &written, &size))
        return argumentError(PyExc_TypeError, "WriteToChannel", 2, "char *");
    // A registered record without an output makes WriteToChannel throw LostOutputChannel, which
    // the script sees as a MemoryError with that text. A record that waits for input drops the
    // text with no error.
    return guarded("WriteToChannel", "unsigned int,char *", [&]() -> PyObject* {
        // Every character, those after a NUL included.
        WriteToChannel(channel, written, static_cast<std::size_t>(size));
        Py_RETURN_NONE;
    });
}

// This one does not go through guarded: a C++ exception passes on to noThrow and becomes a plain
// MemoryError without the prototype.
PyObject* flushChannel(PyObject*, PyObject* args)
{
    PyObject* channelObject = nullptr;
    if (!PyArg_ParseTuple(args, "O:FlushChannel", &channelObject))
        return nullptr;
    unsigned int channel = 0;
    if (!uintArgument(channelObject, "FlushChannel", 1, &channel))
        return nullptr;
    {
        // Writing to the standard output may block on a full pipe.
        InterpreterLockRelease release;
        PyOskeli__FlushChannel(channel);
    }
    // The lock is held again here, as the release ended with its block. Returning None touches a
    // Python object and must not move inside.
    Py_RETURN_NONE;
}

// On an interactive channel a read takes two calls: the first marks the record as waiting and
// returns an empty text at once, and the next one clears the mark and returns the stored input.
// Otherwise the call blocks, on the standard input when the channel has no record or on an input
// dialog when its record is not interactive.
PyObject* readFromChannel(PyObject*, PyObject* args)
{
    PyObject* channelObject = nullptr;
    if (!PyArg_ParseTuple(args, "O:ReadFromChannel", &channelObject))
        return nullptr;
    unsigned int channel = 0;
    if (!uintArgument(channelObject, "ReadFromChannel", 1, &channel))
        return nullptr;
    // The result points into a buffer of this thread that its next read overwrites, so it is
    // copied into a Python str at once.
    return guarded("ReadFromChannel", "unsigned int",
                   [&]() -> PyObject* { return text(ReadFromChannel(channel)); });
}

// ---------------------------------------------------------------- dialogs

// An overloaded function: forms from `fewest` to the number of prototypes
// arguments, every argument checked without raising; any mismatch gives the
// NotImplementedError that lists the prototypes, longest first.
PyObject* overloadError(const char* function, const std::vector<const char*>& prototypes)
{
    // For inputBox the list is inputBox(char const *,char const *), then inputBox(char const *),
    // then inputBox(). The exception takes its own copy of the text, so the local string may go.
    std::string message = std::string("Wrong number or type of arguments for overloaded function '") + function
        + "'.\n  Possible C/C++ prototypes are:\n";
    for (const char* prototype : prototypes)
        message += std::string("    ") + prototype + "\n";
    PyErr_SetString(PyExc_NotImplementedError, message.c_str());
    return nullptr;
}

// Reads the texts of a text dialog; `defaults` fill the arguments not given.
bool dialogTexts(PyObject* args, const std::vector<const char*>& defaults, std::vector<const char*>* texts)
{
    // The unchecked tuple macros are fit here because METH_VARARGS functions receive their
    // arguments as a tuple.
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (given > static_cast<Py_ssize_t>(defaults.size()))
        return false;
    *texts = defaults;
    // A None that is given replaces the default by null: openFileDialog(None) passes null, "." and
    // "All Files (*)", whereas openFileDialog() passes "Open File" first. On a mismatch *texts is
    // left partly filled, and the caller does not use it.
    for (Py_ssize_t i = 0; i < given; ++i)
        if (!textArgument(PyTuple_GET_ITEM(args, i), &(*texts)[static_cast<size_t>(i)]))
            return false;
    return true;
}

// The prototype of the form with `count` arguments, for error texts.
std::string formOf(const char* function, size_t count)
{
    // With "openDirDialog" and 2 this gives openDirDialog(char const *,char const *), and with 0
    // openDirDialog().
    std::string prototype = std::string(function) + "(";
    for (size_t i = 0; i < count; ++i)
        prototype += i ? ",char const *" : "char const *";
    return prototype + ")";
}

// The returned pointers point into `storage`, which must outlive them and stay unchanged.
std::vector<const char*> textPrototypes(const char* function, size_t most, std::vector<std::string>* storage)
{
    storage->clear();
    // Counts down without an unsigned wrap: for most = 2 the body sees 2, 1 and 0, since the test
    // comes before the decrement.
    for (size_t count = most + 1; count-- > 0;)
        storage->push_back(formOf(function, count));
    // A second loop, because adding to `storage` may move its strings and leave earlier c_str()
    // pointers dangling. Pointers are taken only once it is full.
    std::vector<const char*> prototypes;
    for (const std::string& prototype : *storage)
        prototypes.push_back(prototype.c_str());
    return prototypes;
}

// `call` gets exactly as many texts as there are defaults, so its lambda may index up to that
// number however few arguments the script gave.
template <class Call>
PyObject* textDialog(PyObject* args, const char* function, const std::vector<const char*>& defaults, Call call)
{
    std::vector<const char*> texts;
    if (!dialogTexts(args, defaults, &texts)) {
        std::vector<std::string> storage;
        return overloadError(function, textPrototypes(function, defaults.size(), &storage));
    }
    // Indexed by the number of arguments given, which dialogTexts has limited to the number of
    // defaults. Three is the most in use; a dialog with a fourth text needs another entry.
    static const char* const arguments[] = {"", "char const *", "char const *,char const *",
                                            "char const *,char const *,char const *"};
    return guarded(function, arguments[PyTuple_GET_SIZE(args)], [&]() -> PyObject* {
        PyObject* answer = call(texts);
        // CPython takes a null result without an exception as an internal error. The throw lands
        // in the general handler of guarded, so openDirDialog() would report "Unknown Exception in
        // openDirDialog()".
        if (answer == nullptr && !PyErr_Occurred())
            throw std::bad_alloc();
        return answer;
    });
}

// Has its own checking because its last two arguments are numbers and the first one is required,
// which textDialog does not cover.
PyObject* messageBoxFunction(PyObject*, PyObject* args)
{
    static const std::vector<const char*> prototypes = {
        "messageBox(char const *,char const *,unsigned int,unsigned int)",
        "messageBox(char const *,char const *,unsigned int)", "messageBox(char const *,char const *)",
        "messageBox(char const *)"};
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    // Arguments not given keep these values: messageBox("a") calls the C++ function with "a",
    // null, 0 and 0.
    const char* texts[2] = {nullptr, nullptr};
    unsigned int codes[2] = {0, 0};
    bool fits = given >= 1 && given <= 4;
    // The loop stops at the first mismatch. With at most four arguments, i - 2 stays 0 or 1 and
    // fits `codes`.
    for (Py_ssize_t i = 0; fits && i < given; ++i) {
        PyObject* item = PyTuple_GET_ITEM(args, i);
        if (i < 2) {
            fits = textArgument(item, &texts[i]);
        } else {
            unsigned long long code = 0;
            // The comma expression converts first and then asks for an exception: -1 fails there,
            // and 5000000000 fails the comparison with UINT_MAX. The type test goes first so that
            // the conversion only sees an int.
            fits = PyLong_Check(item) && (code = PyLong_AsUnsignedLongLong(item), !PyErr_Occurred())
                && code <= UINT_MAX;
            // A failed conversion leaves its OverflowError pending; the list of prototypes is to
            // be the error the script gets.
            PyErr_Clear();
            codes[i - 2] = static_cast<unsigned int>(code);
        }
    }
    if (!fits)
        return overloadError("messageBox", prototypes);
    static const char* const arguments[] = {"", "char const *", "char const *,char const *",
                                            "char const *,char const *,unsigned int",
                                            "char const *,char const *,unsigned int,unsigned int"};
    return guarded("messageBox", arguments[given], [&]() -> PyObject* {
        return PyLong_FromLong(messageBox(texts[0], texts[1], codes[0], codes[1]));
    });
}

PyObject* inputBoxFunction(PyObject*, PyObject* args)
{
    // The second default is null, so leaving the argument out and passing None come to the same.
    return textDialog(args, "inputBox", {"InputBox", nullptr},
                      [](const std::vector<const char*>& t) { return inputBox(t[0], t[1]); });
}

PyObject* openFileDialogFunction(PyObject*, PyObject* args)
{
    return textDialog(args, "openFileDialog", {"Open File", ".", "All Files (*)"},
                      [](const std::vector<const char*>& t) { return openFileDialog(t[0], t[1], t[2]); });
}

PyObject* saveFileDialogFunction(PyObject*, PyObject* args)
{
    return textDialog(args, "saveFileDialog", {"Save File", ".", "All Files (*)"},
                      [](const std::vector<const char*>& t) { return saveFileDialog(t[0], t[1], t[2]); });
}

PyObject* openDirDialogFunction(PyObject*, PyObject* args)
{
    return textDialog(args, "openDirDialog", {"Open Dir", "."},
                      [](const std::vector<const char*>& t) { return openDirDialog(t[0], t[1]); });
}

// ---------------------------------------------------------------- records

// A setter: converts the value first, then sets it on a record, if any.
template <class Set>
PyObject* setter(PyObject* args, const char* format, const char* function, const char* arguments, Set set)
{
    // `format` ends in a colon and the function name, which CPython puts in its own error about a
    // wrong number of arguments. `function` serves the errors about types.
    PyObject* recordObject = nullptr;
    PyObject* valueObject = nullptr;
    if (!PyArg_ParseTuple(args, format, &recordObject, &valueObject))
        return nullptr;
    interpIO* record = nullptr;
    if (!recordArgument(recordObject, function, &record))
        return nullptr;
    // The record may be null here, from None or an emptied object, so each `set` tests it before
    // storing. A bad value raises even then, as it is converted before that test.
    return guarded(function, arguments, [&]() -> PyObject* { return set(record, valueObject); });
}

// `get` receives a record that is not null and returns a new reference, or null with an exception
// set.
template <class Get>
PyObject* getter(PyObject* args, const char* format, const char* function, Get get)
{
    PyObject* recordObject = nullptr;
    if (!PyArg_ParseTuple(args, format, &recordObject))
        return nullptr;
    interpIO* record = nullptr;
    if (!existingRecordArgument(recordObject, function, &record))
        return nullptr;
    return guarded(function, "interpIO *", [&]() -> PyObject* { return get(record); });
}

PyObject* outputSet(PyObject*, PyObject* args)
{
    const char* function = "interpIO_output_set";
    // Capturing by reference is fine because setter runs the lambda before this function returns.
    // The return type is spelled out, as nullptr and None would otherwise deduce two different
    // types.
    return setter(args, "OO:interpIO_output_set", function, "interpIO *,QPlainTextEdit *", [&](interpIO* record, PyObject* value) -> PyObject* {
        QPlainTextEdit* pane = nullptr;
        if (!pointerArgument(value, pointers::kPane, function, 2, "QPlainTextEdit *", &pane))
            return nullptr;
        if (record)
            record->setOutput(pane);
        Py_RETURN_NONE;
    });
}

PyObject* outputGet(PyObject*, PyObject* args)
{
    // A null pane comes back as None, and outputSet takes None as null, so the value can be handed
    // from one record to another.
    return getter(args, "O:interpIO_output_get", "interpIO_output_get",
                  [](interpIO* record) { return pointers::make(pointers::kPane, record->output()); });
}

PyObject* inputSet(PyObject*, PyObject* args)
{
    const char* function = "interpIO_input_set";
    return setter(args, "OO:interpIO_input_set", function, "interpIO *,std::string", [&](interpIO* record, PyObject* value) -> PyObject* {
        // Read without its size, the text ends at the first NUL: "ab\0cd" is stored as "ab". None
        // arrives as null, from which no std::string can be built, hence the replacement below.
        const char* utf8 = nullptr;
        if (!textArgument(value, &utf8))
            return argumentError(PyExc_TypeError, function, 2, "std::string");
        if (record)
            record->setInput(utf8 ? utf8 : "");
        Py_RETURN_NONE;
    });
}

PyObject* inputGet(PyObject*, PyObject* args)
{
    return getter(args, "O:interpIO_input_get", "interpIO_input_get",
                  [](interpIO* record) { return text(record->input()); });
}

PyObject* sizeSet(PyObject*, PyObject* args)
{
    const char* function = "interpIO_last_output_str_sz_set";
    return setter(args, "OO:interpIO_last_output_str_sz_set", function, "interpIO *,size_t",
                  [&](interpIO* record, PyObject* value) -> PyObject* {
                      unsigned long long size = 0;
                      // Where size_t has 64 bits the limit equals the largest value the conversion
                      // can give, so only a failed conversion is out of range.
                      if (!unsignedArgument(value, SIZE_MAX, function, 2, "size_t", &size))
                          return nullptr;
                      if (record)
                          record->setLastOutputStrSz(static_cast<size_t>(size));
                      Py_RETURN_NONE;
                  });
}

PyObject* sizeGet(PyObject*, PyObject* args)
{
    // WriteToChannel stores the length in UTF-8 bytes, not characters: after writing "é" this
    // gives 2. A value set by a script is returned until the next such write.
    return getter(args, "O:interpIO_last_output_str_sz_get", "interpIO_last_output_str_sz_get",
                  [](interpIO* record) { return PyLong_FromSize_t(record->lastOutputStrSz()); });
}

// The flag steers the channel: while it is true, writes to the record are dropped and the next
// interactive read returns the stored input and clears it. Setting it by hand therefore skips the
// first half of a read.
PyObject* waitSet(PyObject*, PyObject* args)
{
    const char* function = "interpIO_wait_for_input_set";
    return setter(args, "OO:interpIO_wait_for_input_set", function, "interpIO *,bool",
                  [&](interpIO* record, PyObject* value) -> PyObject* {
                      bool flag = false;
                      if (!boolArgument(value, function, 2, &flag))
                          return nullptr;
                      if (record)
                          record->setWaitForInput(flag);
                      Py_RETURN_NONE;
                  });
}

PyObject* waitGet(PyObject*, PyObject* args)
{
    return getter(args, "O:interpIO_wait_for_input_get", "interpIO_wait_for_input_get",
                  [](interpIO* record) { return PyBool_FromLong(record->waitForInput()); });
}

// Decides how ReadFromChannel gets a reply for this record: false opens an input dialog and
// blocks, true uses the two-step read with the waiting flag.
PyObject* interactiveSet(PyObject*, PyObject* args)
{
    const char* function = "interpIO_interactive_set";
    return setter(args, "OO:interpIO_interactive_set", function, "interpIO *,bool",
                  [&](interpIO* record, PyObject* value) -> PyObject* {
                      bool flag = false;
                      if (!boolArgument(value, function, 2, &flag))
                          return nullptr;
                      if (record)
                          record->setInteractive(flag);
                      Py_RETURN_NONE;
                  });
}

PyObject* interactiveGet(PyObject*, PyObject* args)
{
    return getter(args, "O:interpIO_interactive_get", "interpIO_interactive_get",
                  [](interpIO* record) { return PyBool_FromLong(record->interactive()); });
}

PyObject* sessionSet(PyObject*, PyObject* args)
{
    const char* function = "interpIO_session_set";
    return setter(args, "OO:interpIO_session_set", function, "interpIO *,PySession *", [&](interpIO* record, PyObject* value) -> PyObject* {
        PySession* session = nullptr;
        // The record gets the bare pointer out of the object. Releasing the Python object does not
        // free the session.
        if (!pointerArgument(value, pointers::kSession, function, 2, "PySession *", &session))
            return nullptr;
        if (record)
            record->setSession(session);
        Py_RETURN_NONE;
    });
}

PyObject* sessionGet(PyObject*, PyObject* args)
{
    return getter(args, "O:interpIO_session_get", "interpIO_session_get",
                  [](interpIO* record) { return pointers::make(pointers::kSession, record->session()); });
}

PyObject* newRecord(PyObject*, PyObject* args)
{
    if (!PyArg_ParseTuple(args, ":new_interpIO"))
        return nullptr;
    return guarded("new_interpIO", "", []() -> PyObject* {
        interpIO* record = new interpIO(false, nullptr, "");
        // True makes the Python object the owner: the record is deleted with the object or by
        // delete_interpIO, whichever comes first. Nothing here enters it in the channel table.
        PyObject* object = pointers::make(pointers::kRecord, record, true);
        // make leaves the pointer alone when it fails, so the record is freed here. Its exception
        // is already set.
        if (object == nullptr)
            delete record;
        return object;
    });
}

PyObject* deleteRecord(PyObject*, PyObject* args)
{
    PyObject* recordObject = nullptr;
    if (!PyArg_ParseTuple(args, "O:delete_interpIO", &recordObject))
        return nullptr;
    interpIO* record = nullptr;
    // This only checks the type. None, a record that the object does not own and one already
    // deleted all pass and are left as they are, so a second delete does nothing.
    if (!recordArgument(recordObject, "delete_interpIO", &record))
        return nullptr;
    // Only a record its object owns is freed: the object would free it again.
    pointers::freeOwnedRecord(recordObject);
    Py_RETURN_NONE;
}

PyObject* registerRecordClass(PyObject*, PyObject* args)
{
    PyObject* recordClass = nullptr;
    // Exactly one argument of any type is accepted and ignored.
    if (!PyArg_ParseTuple(args, "O:interpIO_swigregister", &recordClass))
        return nullptr;
    // Pointer objects need no class of their own.
    Py_RETURN_NONE;
}

PyObject* createStdioCatcher(PyObject*, PyObject* args)
{
    const char* function = "PyOskeli__CreatePyStdioCatcher";
    PyObject* sessionObject = nullptr;
    PyObject* channelObject = nullptr;
    if (!PyArg_ParseTuple(args, "OO:PyOskeli__CreatePyStdioCatcher", &sessionObject, &channelObject))
        return nullptr;
    PySession* session = nullptr;
    if (!pointerArgument(sessionObject, pointers::kSession, function, 1, "PySession *", &session))
        return nullptr;
    // pointerArgument lets None through as null, and a catcher needs a session.
    if (session == nullptr)
        return argumentError(PyExc_TypeError, function, 1, "PySession *");
    unsigned int channel = 0;
    if (!uintArgument(channelObject, function, 2, &channel))
        return nullptr;
    return guarded("PyOskeli__CreatePyStdioCatcher", "PySession *,unsigned int", [&]() -> PyObject* {
        return PyLong_FromLong(PyOskeli__CreatePyStdioCatcher(session, channel));
    });
}

// ---------------------------------------------------------------- modules

int addVersion(PyObject* module)
{
    // Runs once for each module object, so every interpreter that imports the module gets the
    // constant. A failure returns -1 with an exception set, which makes the import fail.
    return PyModule_AddStringConstant(module, "PYTHON_OSKELI_VER", kVersion);
}

// CPython reads slots up to the zero entry. They take functions as void*, hence the cast.
PyModuleDef_Slot g_oskeliSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&addVersion)},
    {0, nullptr},
};

PyModuleDef g_oskeliModule = {
    PyModuleDef_HEAD_INIT, "_oskeli", nullptr,
    0, // no per-module state: every sub-interpreter's module shares the channel table
    g_oskeliMethods, g_oskeliSlots, nullptr, nullptr, nullptr,
};

// `oskeli` imports `_oskeli` and offers its functions under the same names.
int offerFunctions(PyObject* module)
{
    // Importing here means `oskeli` works without the script importing `_oskeli` first. The
    // reference is ours and is released below on success and failure alike.
    PyObject* inner = PyImport_ImportModule("_oskeli");
    if (inner == nullptr)
        return -1;
    int result = 0;
    // Stops at the empty entry that ends the table or at the first failure, whose exception is
    // still pending when the -1 is returned.
    for (PyMethodDef* method = g_oskeliMethods; method->ml_name != nullptr && result == 0; ++method) {
        PyObject* function = PyObject_GetAttrString(inner, method->ml_name);
        // PyModule_AddObjectRef takes a reference of its own, so ours is dropped either way. The X
        // form covers a failed lookup, where it is null.
        result = function ? PyModule_AddObjectRef(module, method->ml_name, function) : -1;
        Py_XDECREF(function);
    }
    Py_DECREF(inner);
    return result;
}

PyModuleDef_Slot g_wrapperSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&offerFunctions)},
    {0, nullptr},
};

// Has no method table: the functions arrive through the exec slot and are the same objects that
// `_oskeli` holds.
PyModuleDef g_wrapperModule = {
    PyModuleDef_HEAD_INIT, "oskeli", nullptr, 0, nullptr, g_wrapperSlots, nullptr, nullptr, nullptr,
};

// The last guard of every function: whatever the function itself did not
// turn into its own exception (the building of an error text running out of
// memory) becomes a MemoryError, never a C++ exception in CPython.
template <PyCFunction function>
PyObject* noThrow(PyObject* self, PyObject* args) noexcept
{
    // The function is a template argument, so each one gets a wrapper of its own with the plain
    // signature CPython calls. As the wrapper is noexcept, an exception that got past this handler
    // would end the process.
    try {
        return function(self, args);
    } catch (...) {
        return PyErr_NoMemory();
    }
}

} // namespace

// Stands outside the unnamed namespace because the header declares it extern. A function added
// here appears in both modules; it needs the noThrow wrapper and a place before the empty entry.
PyMethodDef g_oskeliMethods[] = {
    {"WriteToChannel", noThrow<writeToChannel>, METH_VARARGS, nullptr},
    {"ReadFromChannel", noThrow<readFromChannel>, METH_VARARGS, nullptr},
    {"FlushChannel", noThrow<flushChannel>, METH_VARARGS, nullptr},
    {"messageBox", noThrow<messageBoxFunction>, METH_VARARGS, nullptr},
    {"inputBox", noThrow<inputBoxFunction>, METH_VARARGS, nullptr},
    {"openFileDialog", noThrow<openFileDialogFunction>, METH_VARARGS, nullptr},
    {"saveFileDialog", noThrow<saveFileDialogFunction>, METH_VARARGS, nullptr},
    {"openDirDialog", noThrow<openDirDialogFunction>, METH_VARARGS, nullptr},
    {"interpIO_output_set", noThrow<outputSet>, METH_VARARGS, nullptr},
    {"interpIO_output_get", noThrow<outputGet>, METH_VARARGS, nullptr},
    {"interpIO_input_set", noThrow<inputSet>, METH_VARARGS, nullptr},
    {"interpIO_input_get", noThrow<inputGet>, METH_VARARGS, nullptr},
    {"interpIO_last_output_str_sz_set", noThrow<sizeSet>, METH_VARARGS, nullptr},
    {"interpIO_last_output_str_sz_get", noThrow<sizeGet>, METH_VARARGS, nullptr},
    {"interpIO_wait_for_input_set", noThrow<waitSet>, METH_VARARGS, nullptr},
    {"interpIO_wait_for_input_get", noThrow<waitGet>, METH_VARARGS, nullptr},
    {"interpIO_interactive_set", noThrow<interactiveSet>, METH_VARARGS, nullptr},
    {"interpIO_interactive_get", noThrow<interactiveGet>, METH_VARARGS, nullptr},
    {"interpIO_session_set", noThrow<sessionSet>, METH_VARARGS, nullptr},
    {"interpIO_session_get", noThrow<sessionGet>, METH_VARARGS, nullptr},
    {"new_interpIO", noThrow<newRecord>, METH_VARARGS, nullptr},
    {"delete_interpIO", noThrow<deleteRecord>, METH_VARARGS, nullptr},
    {"interpIO_swigregister", noThrow<registerRecordClass>, METH_VARARGS, nullptr},
    {"PyOskeli__CreatePyStdioCatcher", noThrow<createStdioCatcher>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Returns the definition, not a finished module: CPython then creates a module for the importing
// interpreter and runs the slots.
extern "C" PyObject* PyInit__oskeli(void)
{
    return PyModuleDef_Init(&g_oskeliModule);
}

extern "C" PyObject* PyInit_oskeli(void)
{
    return PyModuleDef_Init(&g_wrapperModule);
}

namespace {
// Built into the interpreter when this library loads, before CPython starts:
// every session imports the one copy of this library's state.
const bool g_modulesRegistered = PyMainInterp::registerBuiltinModule("_oskeli", &PyInit__oskeli)
    && PyMainInterp::registerBuiltinModule("oskeli", &PyInit_oskeli);
} // namespace
