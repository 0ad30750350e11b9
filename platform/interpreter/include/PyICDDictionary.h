#pragma once
// Conversions between the typed dictionaries of plug-in actions and Python
// dictionaries, for actions that scripts call with keyword arguments and that
// answer with a dictionary. Both need the interpreter lock (inside a
// PySession::Use guard, or on a thread that runs Python).
//
// Python.h stays out of this header; CPython's types are only declared.

#include "ICDDictionary.h"

typedef struct _object PyObject;

// Enters every entry of `in` into the Python dictionary `out`: bool as bool,
// long as int, double as float, string as str (UTF-8; invalid bytes become
// U+FFFD). Keys already in `out` are replaced. Nothing when `out` is not a
// dictionary. Leaves no Python error set.
void fromICDDictionaryToPyDict(ICDDictionary in, PyObject* out);

// The entries of the Python dictionary `in` whose key is a str and whose value
// is a bool, an int that fits the dictionary's 32-bit long, a float or a str.
// Other entries are left out; an empty dictionary when `in` is not a Python
// dictionary. Leaves no Python error set.
ICDDictionary fromPyDictToICDDictionary(PyObject* in);
