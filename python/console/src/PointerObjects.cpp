/*
 * Hands C++ pointers to Python as capsules and takes them back, with None standing for null both
 * ways. A capsule holds a small box instead of the pointer, so a record can be freed and its box
 * emptied while scripts still hold the object. The capsule name tells the kinds apart, and reading
 * under another name fails. Only a record box marked as owned frees what it points to.
 */
#include "PointerObjects.h"

#include "PyOskeliPointers.h"
#include "interpIO.h"

#include <new>

namespace pointers {

const char* const kRecord = "_oskeli.interpIO";
const char* const kPane = "_oskeli.QPlainTextEdit";
const char* const kSession = "_oskeli.PySession";

namespace {

// Needed because a capsule itself cannot hold a null pointer.
struct Box
{
    void* pointer;
    bool owned;
};

Box* boxOf(PyObject* object, const char* type)
{
    if (!PyCapsule_IsValid(object, type))
        return nullptr;
    return static_cast<Box*>(PyCapsule_GetPointer(object, type));
}

void releaseRecordBox(PyObject* capsule)
{
    Box* box = static_cast<Box*>(PyCapsule_GetPointer(capsule, kRecord));
    if (box != nullptr && box->owned)
        delete static_cast<interpIO*>(box->pointer);
    delete box;
}

void releaseBox(PyObject* capsule)
{
    delete static_cast<Box*>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
}

} // namespace

PyObject* make(const char* type, void* pointer, bool owned)
{
    if (pointer == nullptr)
        Py_RETURN_NONE;
    Box* box = new (std::nothrow) Box{pointer, owned};
    if (box == nullptr)
        return PyErr_NoMemory();
    // The kind is compared by address, so callers pass kRecord itself, not an equal text.
    PyObject* capsule = PyCapsule_New(box, type, type == kRecord ? &releaseRecordBox : &releaseBox);
    if (capsule == nullptr)
        delete box;
    return capsule;
}

bool read(PyObject* object, const char* type, void** pointer)
{
    *pointer = nullptr;
    if (object == Py_None)
        return true;
    Box* box = boxOf(object, type);
    if (box == nullptr) {
        PyErr_Clear();
        return false;
    }
    *pointer = box->pointer;
    return true;
}

void freeOwnedRecord(PyObject* object)
{
    Box* box = boxOf(object, kRecord);
    if (box == nullptr || !box->owned)
        return;
    // The object stays, empty: releasing it later frees nothing, and the
    // accessors take it as they take None.
    delete static_cast<interpIO*>(box->pointer);
    box->pointer = nullptr;
    box->owned = false;
}

} // namespace pointers

PyObject* PyOskeli__RecordObject(interpIO* record)
{
    return pointers::make(pointers::kRecord, record);
}

PyObject* PyOskeli__PaneObject(QPlainTextEdit* pane)
{
    return pointers::make(pointers::kPane, pane);
}

PyObject* PyOskeli__SessionObject(PySession* session)
{
    return pointers::make(pointers::kSession, session);
}
