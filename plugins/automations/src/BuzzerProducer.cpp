#include <Python.h>  // before any Qt header

#include "BuzzerProducer.h"

#include "ICDGenericMessageField.h"
#include "ICDUiBuzzerObject.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "QBuzzerObject.h"

PySession* BuzzerProducer::_session = nullptr;

BuzzerProducer _buzzerProducer;

BuzzerProducer::BuzzerProducer() : AutomationProducer("Buzzer")
{
    PyMainInterp* holder = PyMainInterp::PyMainInterpInstance();
    if (holder == nullptr)
        return;
    // The holder keeps its main state; this one belongs to the buzzers.
    _state = holder->newSubInterpreter();
    if (_state == nullptr)
        return;
    _session = new PySession(_state);
    // sys.argv = [''] and sys.path left alone (the non-deprecated form of
    // setting an empty argument list without updating the path).
    PySession::Use guard(_session);
    PyObject* argv = Py_BuildValue("[s]", "");
    if (argv == nullptr || PySys_SetObject("argv", argv) != 0)
        PyErr_Clear();
    Py_XDECREF(argv);
}

bool BuzzerProducer::isDecorator() { return true; }

bool BuzzerProducer::isValid(ICDMessage* message, QString field)
{
    return ICDUiBuzzerObject::isValid(message, field.toUtf8().toStdString());
}

QAutomationObject* BuzzerProducer::make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field,
                                            QWidget* parent)
{
    if (field == nullptr || !ICDUiBuzzerObject::isValid(message, field->getName()))
        return nullptr;
    return new QBuzzerObject(message, field, parent);
}

PyObject* eval(PyObject* code, PyObject* globals, PyObject* locals)
{
    if (code == nullptr)
        return nullptr;
    return PyEval_EvalCode(code, globals, locals);
}
