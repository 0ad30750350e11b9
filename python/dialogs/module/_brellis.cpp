// The extension module file `_brellis.so`: scripts import it by name from a
// folder on their path. Everything else lives in the BrellisQt library.
#include <Python.h>

#include "brellismodule.h"

PyMODINIT_FUNC PyInit__brellis(void)
{
    return PyModuleDef_Init(qtPythonPluginModule_def());
}
