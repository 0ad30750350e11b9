#pragma once
// Pointer objects: capsules of our own, each holding a small box with the
// pointer and whether the object owns it. Capsules are a built-in type, so
// they work alike in every sub-interpreter with no module state. Internal to
// the library.

#include <Python.h>

namespace pointers {

// Capsule names, one per pointer type.
extern const char* const kRecord;
extern const char* const kPane;
extern const char* const kSession;

// A new pointer object; None for a null pointer. An owning record object
// frees its record when it is released.
PyObject* make(const char* type, void* pointer, bool owned = false);

// Reads a pointer object of `type` (or None, or an emptied object: both give
// null). False, with no error set, for anything else.
bool read(PyObject* object, const char* type, void** pointer);

// Frees the record of an owning record object and leaves the object empty;
// an object that does not own its record is left as it is.
void freeOwnedRecord(PyObject* object);

} // namespace pointers
