#include <Python.h>

#include "PyICDDictionary.h"

#include <string>

namespace {

// A str as UTF-8; false for anything else.
bool utf8Of(PyObject* object, std::string& text)
{
    if (!PyUnicode_Check(object))
        return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr)
        return false; // lone surrogates cannot be encoded
    text.assign(utf8, static_cast<size_t>(size));
    return true;
}

// The Python value of one entry, as a new reference; null when the key
// holds no value.
PyObject* pythonValue(const ICDDictionary& in, const std::string& key)
{
    bool flag = false;
    long number = 0;
    double real = 0.0;
    std::string text;
    if (in.get(key, &flag))
        return PyBool_FromLong(flag);
    if (in.get(key, &number))
        return PyLong_FromLong(number);
    if (in.get(key, &real))
        return PyFloat_FromDouble(real);
    if (in.get(key, &text))
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    return nullptr;
}

// Stores one Python value under `key` when its type has a counterpart.
void storeValue(ICDDictionary& out, const std::string& key, PyObject* value)
{
    std::string text;
    if (PyBool_Check(value)) { // before int: bool is a subclass of int
        out.set(key, value == Py_True);
    } else if (PyLong_Check(value)) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow == 0 && !PyErr_Occurred())
            out.set(key, static_cast<long>(number)); // refuses what does not fit 32 bits
    } else if (PyFloat_Check(value)) {
        out.set(key, PyFloat_AsDouble(value));
    } else if (utf8Of(value, text)) {
        out.set(key, text);
    }
    PyErr_Clear();
}

} // namespace

void fromICDDictionaryToPyDict(ICDDictionary in, PyObject* out)
{
    if (out == nullptr || !PyDict_Check(out))
        return;
    for (const std::string& key : in.keys()) {
        PyObject* name = PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "replace");
        PyObject* value = pythonValue(in, key);
        if (name != nullptr && value != nullptr)
            PyDict_SetItem(out, name, value);
        Py_XDECREF(value);
        Py_XDECREF(name);
        PyErr_Clear();
    }
}

ICDDictionary fromPyDictToICDDictionary(PyObject* in)
{
    ICDDictionary out;
    if (in == nullptr || !PyDict_Check(in))
        return out;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    std::string name;
    while (PyDict_Next(in, &position, &key, &value)) {
        if (utf8Of(key, name))
            storeValue(out, name, value);
        PyErr_Clear();
    }
    return out;
}
