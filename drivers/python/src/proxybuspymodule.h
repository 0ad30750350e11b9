#pragma once
// The Python module `proxybus`, through which a bus-driver script talks to its
// driver. Every function takes the driver's identifier (the module constant
// `__proxy_identifier__`) as its first argument and reaches the driver's
// bridge ProxyBusPyInterface by it.

#include "tressel_export.h"

typedef struct _object PyObject;

// The module API version the modules are created with.
constexpr int kProxyBusModuleApiVersion = 1013;

// A new module object from the `proxybus` definition, for the sub-interpreter
// whose thread state the caller holds; null with a Python error set when it
// cannot be made. The driver adds its constants and enters it in sys.modules.
PyObject* newProxyBusModule();

// A module object from the same definition, for a plain `import` through the
// interpreter's extension loader: it has no constants and no bridge of its own.
extern "C" TRESSEL_EXPORT PyObject* PyInit_proxybus(void);
