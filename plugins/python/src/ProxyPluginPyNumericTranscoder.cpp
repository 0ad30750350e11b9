#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyPluginPyNumericTranscoder.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <type_traits>

#include "PythonErrors.h"

namespace {

const char* const kEncode = "encode";
const char* const kDecode = "decode";

// CPython's value-building and argument-parsing letter of each value type,
// with the C type that letter reads and writes.
template <class T> struct Letter;
template <> struct Letter<double> { static constexpr const char* text = "d"; using C = double; };
template <> struct Letter<float> { static constexpr const char* text = "f"; using C = float; };
template <> struct Letter<int> { static constexpr const char* text = "i"; using C = int; };
template <> struct Letter<unsigned int> { static constexpr const char* text = "I"; using C = unsigned int; };
template <> struct Letter<long> { static constexpr const char* text = "l"; using C = long; };
template <> struct Letter<unsigned long> { static constexpr const char* text = "k"; using C = unsigned long; };
template <> struct Letter<short> { static constexpr const char* text = "h"; using C = short; };
template <> struct Letter<unsigned short> { static constexpr const char* text = "H"; using C = unsigned short; };
template <> struct Letter<long long> { static constexpr const char* text = "L"; using C = long long; };
template <> struct Letter<unsigned long long> { static constexpr const char* text = "K"; using C = unsigned long long; };

// The encode method's argument: floats go in widened to double.
template <class T>
PyObject* argumentTuple(T value)
{
    static const std::string format = std::string("(") + Letter<T>::text + ")";
    if constexpr (std::is_floating_point_v<T>)
        return Py_BuildValue(format.c_str(), static_cast<double>(value));
    else
        return Py_BuildValue(format.c_str(), static_cast<typename Letter<T>::C>(value));
}

// The object's `name` when it is a str that converts to UTF-8; the default
// otherwise. Leaves an error that was set before as it was.
std::string nameOf(PyObject* encoder)
{
    std::string name = "ProxyPluginPyTranscoder";
    if (encoder == nullptr)
        return name;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (PyObject_HasAttrString(encoder, "name")) {
        PyRef attribute(PyObject_GetAttrString(encoder, "name"));
        Py_ssize_t size = 0;
        const char* text = attribute && PyUnicode_Check(attribute.get())
                               ? PyUnicode_AsUTF8AndSize(attribute.get(), &size)
                               : nullptr;
        if (text != nullptr)
            name.assign(text, static_cast<std::size_t>(size));
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return name;
}

} // namespace

template <class T>
ProxyPluginPyNumericTranscoder<T>::ProxyPluginPyNumericTranscoder(PySession* session, PyObject* encoder,
                                                                  bool virtualMessage, bool pythonDriver)
    : ProxyPluginPyBaseTrascoder(session, encoder, virtualMessage, pythonDriver),
      ICDGenericTranscoder<T>(nameOf(encoder))
{
    _format = Letter<T>::text;
}

template <class T>
ProxyPluginPyNumericTranscoder<T>::~ProxyPluginPyNumericTranscoder() = default;

template <class T>
bool ProxyPluginPyNumericTranscoder<T>::encode(T value, unsigned long long* raw)
{
    if (raw == nullptr)
        return false;
    return convert([&] { return _encode(value, raw); });
}

template <class T>
bool ProxyPluginPyNumericTranscoder<T>::decode(unsigned long long raw, T* value)
{
    if (value == nullptr)
        return false;
    return convert([&] { return _decode(raw, value); });
}

template <class T>
bool ProxyPluginPyNumericTranscoder<T>::decode(long long raw, T* value)
{
    if (value == nullptr)
        return false;
    return convert([&] { return _decode(raw, value); });
}

template <class T>
bool ProxyPluginPyNumericTranscoder<T>::_encode(T value, unsigned long long* raw)
{
    PyErr_Clear();
    if (_encode_method == nullptr || !PyCallable_Check(_encode_method))
        return reportMissingMethod("encode method no more availlable", kEncode);
    PyRef args(argumentTuple(value));
    PyRef result(args ? PyObject_Call(_encode_method, args.get(), nullptr) : nullptr);
    if (PyErr_Occurred())
        return reportPythonFailure(kEncode);
    if (!result) {
        _error = "ERROR: encode returns none object";
        return reportFailure("encode returns none object");
    }
    // Only an int is a raw number (None or 3.5 is no number of bits).
    if (!PyLong_Check(result.get()))
        return reportFailure("encode returned " + describe(result.get()) + ", not an int");
    const unsigned long long converted = PyLong_AsUnsignedLongLong(result.get());
    if (converted == std::numeric_limits<unsigned long long>::max()) {
        // A negative int, or 2^64 - 1 and beyond. The conversion's error is
        // not the caller's to see.
        PyErr_Clear();
        return reportFailure("encode returned " + describe(result.get()) +
                             ": return value out of range (0 to 18446744073709551614)");
    }
    *raw = converted;
    return true;
}

template <class T>
template <class Raw>
bool ProxyPluginPyNumericTranscoder<T>::_decode(Raw raw, T* value)
{
    PyErr_Clear();
    if (_decode_method == nullptr || !PyCallable_Check(_decode_method))
        return reportMissingMethod("decode method no more availlable", kDecode);
    PyRef args(std::is_signed_v<Raw> ? Py_BuildValue("(L)", static_cast<long long>(raw))
                                     : Py_BuildValue("(K)", static_cast<unsigned long long>(raw)));
    PyRef result(args ? PyObject_Call(_decode_method, args.get(), nullptr) : nullptr);
    if (PyErr_Occurred())
        return reportPythonFailure(kDecode);
    if (!result)
        return reportFailure("decode returns none object");
    // A result the value type cannot hold is refused, with its reason (the
    // message tells it with the field); its error is cleared so that nobody
    // else meets it later.
    std::string why;
    if (!convertResult(result.get(), value, &why)) {
        PyErr_Clear();
        return reportFailure("decode returned " + describe(result.get()) + ", " + why);
    }
    return true;
}

template <class T>
bool ProxyPluginPyNumericTranscoder<T>::convertResult(PyObject* result, T* value, std::string* why)
{
    using Traits = icd_value_traits<T>;
    const std::string range = std::string("out of range for ") + Traits::name +
                              (Traits::is_integer ? " (" + std::to_string(Traits::min()) + " to " +
                                                        std::to_string(Traits::max()) + ")"
                                                  : std::string());
    // Into a local: a result refused leaves the value as it was.
    T converted{};
    if (convertByLetter(result, &converted)) {
        if constexpr (std::is_floating_point_v<T>) {
            // A value the field cannot show as a number is no value of it,
            // as an IEEE encoding refuses a NaN or an infinity received.
            if (std::isnan(converted)) {
                *why = "not a number";
                return false;
            }
            if (std::isinf(converted)) {
                *why = "not a finite number";
                return false;
            }
        }
        *value = converted;
        return true;
    }
    if (PyErr_ExceptionMatches(PyExc_OverflowError))
        *why = range;
    else if (PyErr_ExceptionMatches(PyExc_TypeError))
        *why = Traits::is_integer ? "not an int" : "not a number";
    else
        *why = "which the field cannot take";
    return false;
}

template <class T>
bool ProxyPluginPyNumericTranscoder<T>::convertByLetter(PyObject* result, T* value)
{
    using Traits = icd_value_traits<T>;
    PyRef tuple(PyTuple_Pack(1, result));
    if (!tuple)
        return false;
    if constexpr (std::is_same_v<T, long>) {
        // "l" with the system's 32-bit long: checked against that range.
        long long wide = 0;
        if (!PyArg_ParseTuple(tuple.get(), "L", &wide))
            return false;
        if (wide < static_cast<long long>(Traits::min()) || wide > static_cast<long long>(Traits::max())) {
            PyErr_SetString(PyExc_OverflowError, "signed long integer is out of range");
            return false;
        }
        *value = static_cast<long>(wide);
    } else if constexpr (Traits::is_integer && !Traits::is_signed) {
        // The unsigned letters would keep only the low bits of a number too
        // large for the type (70000 read as an unsigned short gives 4464):
        // a number outside the type's range is refused instead, as the
        // signed letters refuse theirs.
        PyRef number(PyNumber_Index(result));
        if (!number)
            return false;
        const unsigned long long wide = PyLong_AsUnsignedLongLong(number.get());
        if (PyErr_Occurred())
            return false;
        if (wide > static_cast<unsigned long long>(Traits::max())) {
            PyErr_SetString(PyExc_OverflowError, "unsigned integer is out of range");
            return false;
        }
        *value = static_cast<T>(wide);
    } else if constexpr (std::is_same_v<T, float>) {
        // "f" would give an infinity for a finite number beyond a float's
        // range (1e300): refused instead, as the integer kinds refuse theirs.
        double wide = 0;
        if (!PyArg_ParseTuple(tuple.get(), "d", &wide))
            return false;
        const float narrowed = static_cast<float>(wide);
        if (std::isinf(narrowed) && std::isfinite(wide)) {
            PyErr_SetString(PyExc_OverflowError, "float is out of range");
            return false;
        }
        *value = narrowed;
    } else {
        typename Letter<T>::C converted{};
        if (!PyArg_ParseTuple(tuple.get(), Letter<T>::text, &converted))
            return false;
        *value = static_cast<T>(converted);
    }
    return true;
}

#define PROXY_PLUGIN_PY_NUMERIC_INSTANCE(T) template class ProxyPluginPyNumericTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(PROXY_PLUGIN_PY_NUMERIC_INSTANCE)
#undef PROXY_PLUGIN_PY_NUMERIC_INSTANCE
