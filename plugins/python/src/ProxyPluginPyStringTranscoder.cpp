#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyPluginPyStringTranscoder.h"

#include <iostream>

#include "PythonErrors.h"

namespace {
// Both directions report their Python errors under this one header.
const char* const kHeader = "ERROR: encode returns python errors";
} // namespace

ProxyPluginPyStringTranscoder::ProxyPluginPyStringTranscoder(PySession* session, PyObject* encoder,
                                                             bool virtualMessage, bool pythonDriver)
    : ProxyPluginPyBaseTrascoder(session, encoder, virtualMessage, pythonDriver),
      ICDStringTranscoder("ProxyPluginPyStringTranscoder")
{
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
        return reportPythonFailure(kHeader);
    if (!result) {
        _error = "ERROR: encode returns none object";
        std::cerr << _error << std::endl;
        return false;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(result.get(), &size);
    if (text == nullptr)
        return reportPythonFailure(kHeader);
    out->assign(text, static_cast<std::size_t>(size));
    return true;
}
