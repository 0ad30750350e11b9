#pragma once

#include "AutomationProducer.h"

typedef struct _object PyObject;
typedef struct _ts PyThreadState;
class PySession;

// The producer of the buzzer kind "Buzzer": a decorator, for any field of
// any message. Made while the library loads, it also makes the one Python
// sub-interpreter session that every buzzer evaluates in.
class BuzzerProducer : public AutomationProducer {
public:
    BuzzerProducer();

    bool isDecorator() override;
    bool isValid(ICDMessage* message, QString field) override;
    QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                QWidget* parent) override;

    // The buzzers' session; null when no sub-interpreter could be made. It
    // lives until the process ends.
    static PySession* _session;

private:
    PyThreadState* _state = nullptr;  // the sub-interpreter's own state
};

// The library's one instance, registered while the library loads.
extern BuzzerProducer _buzzerProducer;

// Evaluates a compiled code object in the given dictionaries; null for a
// null code object. Call it holding the interpreter lock.
PyObject* eval(PyObject* code, PyObject* globals, PyObject* locals);
