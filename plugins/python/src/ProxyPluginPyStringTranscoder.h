#pragma once
// A string field's text conversion done by a script's object: `encode` and
// `decode` each take a str and return a str. The methods are looked up on
// the object by name at every call.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <string>

#include "ProxyPluginPyBaseTrascoder.h"
#include "icdtranscoder.h"

class __attribute__((visibility("default"))) ProxyPluginPyStringTranscoder : public ProxyPluginPyBaseTrascoder,
                                                                            public ICDStringTranscoder
{
public:
    // With the interpreter lock held, in the plug-in's session.
    ProxyPluginPyStringTranscoder(PySession* session, PyObject* encoder, bool virtualMessage, bool pythonDriver);
    ~ProxyPluginPyStringTranscoder() override;

    bool encode(std::string in, std::string* out) override;
    bool decode(std::string in, std::string* out) override;

private:
    bool _transcode(const char* method, const std::string& in, std::string* out);
};
