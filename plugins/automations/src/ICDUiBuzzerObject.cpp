#include <Python.h>  // before any Qt header

#include "ICDUiBuzzerObject.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <iostream>
#include <optional>

#include "BuzzerProducer.h"
#include "BuzzerSound.h"
#include "FieldValueText.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "PySession.h"
#include "QWidgetFindAndReplace.h"

namespace {

// The value of a Python literal written in `text` (a new reference), or null
// with a Python error set when the text is anything else.
PyObject* literalOf(const std::string& text)
{
    PyObject* ast = PyImport_ImportModule("ast");
    if (ast == nullptr)
        return nullptr;
    PyObject* source = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    PyObject* value = source != nullptr ? PyObject_CallMethod(ast, "literal_eval", "O", source) : nullptr;
    Py_XDECREF(source);
    Py_DECREF(ast);
    return value;
}

}  // namespace

ICDUiBuzzerObject::ICDUiBuzzerObject(ICDMessage* message, std::string field, BuzzerEvent* event, BuzzerData* data)
    : _message(message), _event(event), _data(data), _expression(event->expression.toUtf8().toStdString())
{
    if (!isValid(message, field))
        return;
    ICDGenericMessageField* watched = message->findMessageField(field);
    // The field's widgets in the frames of its own message: another
    // interface's form may show a field of the same name.
    const QString stem = QString::fromStdString(message->getAbstractObjectName() + watched->getUiIdentifierName() +
                                                "___FIELDTAG___");
    QWidgetFindAndReplace finder(stem, QWidgetFindAndReplace::messageFrames(message));
    for (QWidget* widget : finder._found.keys())
        _widgets.append({widget, widget->styleSheet()});
    // Registered last: from here on the dispatcher may call us.
    _field = watched;
    _field->registerUiObject(this);
}

ICDUiBuzzerObject::~ICDUiBuzzerObject()
{
    if (_field != nullptr)
        _field->unregisterUiObject(this);
    delete _event;
    delete _data;
}

bool ICDUiBuzzerObject::isValid(ICDMessage* message, std::string field)
{
    return message != nullptr && message->findMessageField(field) != nullptr;
}

QList<QWidget*> ICDUiBuzzerObject::widgets() const
{
    QList<QWidget*> alive;
    for (const Saved& saved : _widgets)
        if (saved.widget)
            alive.append(saved.widget);
    return alive;
}

bool ICDUiBuzzerObject::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    if (_field == nullptr)
        return false;
    const bool taken = ICDUiObject::consumeICDEvent(event, sequence);
    if (!taken || event != _event->event)
        return taken;

    // A string field's padding is no part of its value, for the expression
    // as for telling whether the value changed.
    const std::string text = fieldValueText(_field);
    bool evaluates = false;
    if (_event->trigger == 0)  // on level
        evaluates = true;
    else if (_event->trigger == 1)  // on front
        evaluates = text != _last_text;
    _last_text = text;
    // The ring comes after the session's guard: the beep blocks.
    if (evaluates && evaluate(text))
        ring();
    return taken;
}

bool ICDUiBuzzerObject::evaluate(const std::string& text)
{
    PySession* session = BuzzerProducer::_session;
    if (session == nullptr)
        return false;
    PySession::Use guard(session);
    PyObject* globals = session->getGlobalDict();
    PyObject* locals = session->getLocalDict();

    PyObject* value = literalOf(text);
    const bool set = value != nullptr && PyDict_SetItemString(globals, "val", value) == 0;
    Py_XDECREF(value);
    if (!set) {
        std::cerr << "error on set" << std::endl;
        session->takeError();
        return false;
    }

    PyObject* code = Py_CompileStringExFlags(_expression.c_str(), "<stdin>", Py_eval_input, nullptr, -1);
    PyObject* result = code != nullptr ? PyEval_EvalCode(code, globals, locals) : nullptr;
    Py_XDECREF(code);
    if (result == nullptr || PyErr_Occurred() != nullptr) {
        Py_XDECREF(result);
        std::cerr << "error on statement (" << _expression << ")" << std::endl;
        // SystemExit included: reported, never ending the program.
        session->takeError();
        return false;
    }
    // Only the bool True itself rings, not any true value.
    const bool rings = result == Py_True;
    Py_DECREF(result);
    return rings;
}

void ICDUiBuzzerObject::ring()
{
    const QList<Saved> widgets = _widgets;
    const QString sheet = _data->styleSheet;
    for (std::uint32_t i = 0; i < _data->repeat; ++i) {
        postStyleSheets(widgets, &sheet);
        if (i > 0)
            Beep(0, _data->duration / 2);
        Beep(_data->frequency, _data->duration);
    }
    postStyleSheets(widgets, nullptr);
}

void ICDUiBuzzerObject::postStyleSheets(const QList<Saved>& widgets, const QString* common)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // Queued, never waited for: the GUI thread may be waiting for this
    // dispatcher. The call carries its own copies and skips a widget gone
    // meanwhile.
    const std::optional<QString> sheet = common != nullptr ? std::optional<QString>(*common) : std::nullopt;
    QMetaObject::invokeMethod(
        app,
        [widgets, sheet] {
            for (const Saved& saved : widgets)
                if (saved.widget)
                    saved.widget->setStyleSheet(sheet ? *sheet : saved.styleSheet);
        },
        Qt::QueuedConnection);
}
