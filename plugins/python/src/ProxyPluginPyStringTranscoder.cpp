/*
 * Converts a string field's text through the script object's method of the same name: encode and
 * decode both pass _transcode to convert, and the output is written only once a str result has
 * been read as UTF-8.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyPluginPyStringTranscoder.h"

#include <string>

#include "PythonErrors.h"

ProxyPluginPyStringTranscoder::ProxyPluginPyStringTranscoder(PySession* session, PyObject* encoder,
                                                             bool virtualMessage, bool pythonDriver)
    : ProxyPluginPyBaseTrascoder(session, encoder, virtualMessage, pythonDriver),
      ICDStringTranscoder("ProxyPluginPyStringTranscoder")
{
    // _transcode gives this to PyObject_CallMethod, which builds the method's single str argument
    // from it.
    _format = "s";
}

ProxyPluginPyStringTranscoder::~ProxyPluginPyStringTranscoder() = default;

bool ProxyPluginPyStringTranscoder::encode(std::string in, std::string* out)
{
    if (out == nullptr)
        return false;
    return convert([&] { return _transcode("encode", in, out); });
}

bool ProxyPluginPyStringTranscoder::decode(std::string in, std::string* out)
{
    if (out == nullptr)
        return false;
    return convert([&] { return _transcode("decode", in, out); });
}

bool ProxyPluginPyStringTranscoder::_transcode(const char* method, const std::string& in, std::string* out)
{
    // An error left by someone else would be taken for this call's.
    PyErr_Clear();
    // The text up to its first NUL byte, read as UTF-8 (strict).
    PyRef result(PyObject_CallMethod(_encoder, method, _format, in.c_str()));
    if (PyErr_Occurred())
        return reportPythonFailure(method);
    if (!result) {
        _error = "ERROR: encode returns none object";
        return reportFailure(std::string(method) + " returns none object");
    }
    if (!PyUnicode_Check(result.get()))
        return reportFailure(std::string(method) + " returned " + describe(result.get()) + ", not a str");
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(result.get(), &size);
    // A str can still fail here: a lone surrogate such as U+D800 has no UTF-8 form, and `out` then
    // keeps its old text.
    if (text == nullptr)
        return reportPythonFailure(method);
    // The buffer belongs to the str, so it is copied while `result` holds it; the explicit size
    // keeps NUL bytes inside the text.
    out->assign(text, static_cast<std::size_t>(size));
    return true;
}
