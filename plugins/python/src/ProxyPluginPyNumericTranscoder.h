#pragma once
// A numeric field's value conversion done by a script's object: `encode`
// gets the value and returns the raw integer, `decode` gets the raw integer
// and returns the value. The ten instances live in this library.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <string>

#include "ProxyPluginPyBaseTrascoder.h"
#include "icdtranscoder.h"
#include "icdvaluetraits.h"

template <class T>
class __attribute__((visibility("default"))) ProxyPluginPyNumericTranscoder : public ProxyPluginPyBaseTrascoder,
                                                                             public ICDGenericTranscoder<T>
{
public:
    // With the interpreter lock held, in the plug-in's session. The name is
    // the object's `name` when that is a str, else "ProxyPluginPyTranscoder".
    ProxyPluginPyNumericTranscoder(PySession* session, PyObject* encoder, bool virtualMessage, bool pythonDriver);
    ~ProxyPluginPyNumericTranscoder() override;

    // Each answers whether this call wrote its output.
    bool encode(T value, unsigned long long* raw) override;
    bool decode(unsigned long long raw, T* value) override;
    bool decode(long long raw, T* value) override;

private:
    bool _encode(T value, unsigned long long* raw);
    template <class Raw>
    bool _decode(Raw raw, T* value);
    // The decode method's result as a T, by the type's conversion letter;
    // false with the reason in `why` for a result that is no value of T
    // (NaN and infinities included).
    bool convertResult(PyObject* result, T* value, std::string* why);
    bool convertByLetter(PyObject* result, T* value);
};

#define PROXY_PLUGIN_PY_NUMERIC_EXTERN(T) extern template class ProxyPluginPyNumericTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(PROXY_PLUGIN_PY_NUMERIC_EXTERN)
#undef PROXY_PLUGIN_PY_NUMERIC_EXTERN
