/*
 * Lets Python scripts list, switch, save, import and remove automation rows. Each action looks up
 * its name in a table of C functions when constructed, and wraps the entry in a Python callable on
 * its first eval. The functions parse their arguments under the interpreter lock, do the work
 * through onManager, which releases the lock and runs on the GUI thread, and build the Python
 * result afterwards. Row ids are positions in the manager's model, so an id from a query holds
 * only while the rows keep their places.
 */
#include <Python.h>

#include "PyAutomationPluginAction.h"

#include <QCoreApplication>
#include <QStandardItemModel>
#include <QThread>

#include <cstring>
#include <iostream>
#include <vector>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "InterpreterLockRelease.h"
#include "PySession.h"
#include "QAutomationProxy.h"
#include "QAutomationsManager.h"
#include "QICDObjectMessageField.h"

// Can be null: onManager passes it on as it is, so each piece of work tests it first.
QAutomationsManager* PyAutomationPluginAction::_mgr = nullptr;

std::ostream& operator<<(std::ostream& out, const dbrecord& record)
{
    return out << record.id << ' ' << record.handler << ' ' << record.message << ' ' << record.field << ' '
               << record.automation;
}

namespace {

// Prints the pending Python error on sys.stderr and clears it. Not
// PyErr_Print: that one ends the process on SystemExit.
void printError()
{
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // Takes over the three references and clears the pending error; a null type means there was
    // none.
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr)
        return;
    // A fetched value may be null or not yet an exception object; PyErr_Display needs a real one.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (PyErr_GivenExceptionMatches(type, PyExc_SystemExit))
        std::cerr << "SystemExit ignored" << std::endl;
    else
        PyErr_Display(type, value, traceback);
    // Drops an error raised by the steps above, so that none is pending when the caller goes on to
    // return None or False.
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

// Runs `work` on the GUI thread with the manager as its argument: directly
// there, otherwise as a blocking queued call. Never with the interpreter
// lock: switching a row off or removing it destroys its engine, which waits
// for a delivery in progress to it, and a buzzer's delivery waits for that
// lock. The manager is read on the GUI thread, so it cannot go away while
// the work uses it.
template <class Work>
void onManager(Work work)
{
    // Covers the blocking wait too: if the GUI thread needed the lock while this thread held it
    // and waited, neither could go on. The work must therefore touch no Python object.
    InterpreterLockRelease unlocked;
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the current thread would deadlock, so the work runs directly
    // there. Without an application there is no thread to queue to.
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        work(PyAutomationPluginAction::_mgr);
        return;
    }
    // Capturing by reference is fine because the call returns only once the work has run.
    QMetaObject::invokeMethod(
        app, [&work] { work(PyAutomationPluginAction::_mgr); }, Qt::BlockingQueuedConnection);
}

PyObject* boolOrNone(int value)  // -1 None, 0 False, 1 True
{
    if (value < 0)
        Py_RETURN_NONE;
    return PyBool_FromLong(value);
}

std::string cellText(QAutomationsManager* manager, int row, int column)
{
    // The model returns null for a cell that was never filled; it reads as empty text.
    QStandardItem* item = manager->model()->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

PyObject* query(PyObject*, PyObject* args, PyObject* kwargs)
{
    static const char* keywords[] = {"drevik", "message", "field", "automation", nullptr};
    const char* filters[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ssss:query", const_cast<char**>(keywords), &filters[0],
                                     &filters[1], &filters[2], &filters[3])) {
        printError();
        Py_RETURN_NONE;
    }
    // The parsed pointers belong to Python objects, so the texts are copied before the lock is
    // released. A filter that was not given becomes an empty string.
    std::string wanted[4];
    for (int i = 0; i < 4; ++i)
        wanted[i] = filters[i] ? filters[i] : "";

    std::vector<dbrecord> found;
    onManager([&](QAutomationsManager* manager) {
        if (manager == nullptr)
            return;
        for (int row = 0; row < manager->model()->rowCount(); ++row) {
            dbrecord record;
            record.id = row;
            record.handler = cellText(manager, row, QAutomationsManager::InterfaceColumn);
            record.message = cellText(manager, row, QAutomationsManager::MessageColumn);
            record.field = cellText(manager, row, QAutomationsManager::FieldColumn);
            record.automation = cellText(manager, row, QAutomationsManager::AutomationColumn);
            const std::string* texts[4] = {&record.handler, &record.message, &record.field, &record.automation};
            bool matches = true;
            // An empty filter matches any row, and the others must equal the cell exactly, case
            // included. With message="A" alone, wanted is "", "A", "", "" and only the message
            // column decides.
            for (int i = 0; i < 4; ++i)
                matches = matches && (wanted[i].empty() || wanted[i] == *texts[i]);
            if (matches)
                found.push_back(record);
        }
    });

    // The lock is held again here. A failure from here on returns null with Python's error set, so
    // the script sees an exception, while bad arguments are printed and answered with None.
    PyObject* result = PyTuple_New(static_cast<Py_ssize_t>(found.size()));
    if (result == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const dbrecord& r = found[i];
        PyObject* entry = Py_BuildValue("{s:i,s:s,s:s,s:s,s:s}", "id", r.id, "drevik", r.handler.c_str(), "message",
                                        r.message.c_str(), "field", r.field.c_str(), "automation",
                                        r.automation.c_str());
        if (entry == nullptr) {
            // Also releases the entries stored so far; the slots not yet filled are null and are
            // skipped.
            Py_DECREF(result);
            return nullptr;
        }
        // The tuple takes over the reference, so the entry is not released here.
        PyTuple_SET_ITEM(result, static_cast<Py_ssize_t>(i), entry);
    }
    return result;
}

PyObject* status(PyObject*, PyObject* args)
{
    int id = 0;
    if (!PyArg_ParseTuple(args, "i:status", &id)) {
        printError();
        Py_RETURN_NONE;
    }
    // Stays -1, hence None, without a manager, for an id past the last row, or when the row has no
    // record.
    int state = -1;
    onManager([&](QAutomationsManager* manager) {
        if (manager == nullptr || id >= manager->model()->rowCount())
            return;
        if (QAutomationProxy* record = manager->recordAt(id, QAutomationsManager::EnabledColumn))
            state = record->isEnabled() ? 1 : 0;
    });
    return boolOrNone(state);
}

// Switches a row on or off as a script asks; see `enable`.
bool enableRow(QAutomationsManager* manager, int id, bool enable)
{
    if (manager == nullptr || id >= manager->model()->rowCount())
        return false;
    if (!manager->model()->index(id, QAutomationsManager::AutomationColumn).isValid()) {
        std::cerr << "No model for index " << id << std::endl;
        return false;
    }
    QAutomationProxy* record = manager->recordAt(id, QAutomationsManager::AutomationColumn);
    // A row without automation has nothing to switch: it stays as it is.
    if (record == nullptr || !manager->setRowEnabled(id, enable))
        return false;
    // Runs for switching off as well as on, and only after setRowEnabled has set the new state.
    record->apply();
    record->exec();
    // A row for a whole message has no field name, so there are no field widgets to refresh.
    if (!record->_field.isEmpty() && record->_message != nullptr) {
        if (ICDGenericMessageField* field = record->_message->findMessageField(record->_field.toStdString())) {
            // A plug-in may reserve the field from its own thread meanwhile:
            // its objects come and go, so they are told apart under the lock.
            for (QICDObjectMessageField* binder : field->uiObjectsOf<QICDObjectMessageField>())
                binder->updateUi();
        }
    }
    if (record->_handler != nullptr)
        record->_handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    // True means that the row was switched, even if there was no field or handler to refresh.
    return true;
}

PyObject* enable(PyObject*, PyObject* args, PyObject* kwargs)
{
    static const char* keywords[] = {"id", "enable", nullptr};
    int id = 0;
    PyObject* flag = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iO:enable", const_cast<char**>(keywords), &id, &flag)) {
        printError();
        Py_RETURN_FALSE;
    }
    // Only True and False pass; 1, 0 and None are refused with a printed TypeError. Both are
    // single objects, so comparing the pointer with Py_True is enough below.
    if (!PyBool_Check(flag)) {
        PyErr_SetString(PyExc_TypeError, "argument (2) is not boolean");
        printError();
        Py_RETURN_FALSE;
    }
    const bool on = flag == Py_True;
    bool switched = false;
    onManager([&](QAutomationsManager* manager) { switched = enableRow(manager, id, on); });
    // Unlike status, this gives no None: a missing manager or an id past the last row is answered
    // with False.
    return boolOrNone(switched ? 1 : 0);
}

PyObject* save(PyObject*, PyObject*)
{
    // None tells a script that there was no manager; False means that write itself reported
    // failure.
    int written = -1;
    onManager([&](QAutomationsManager* manager) {
        if (manager != nullptr)
            written = manager->write() ? 1 : 0;
    });
    return boolOrNone(written);
}

PyObject* import(PyObject*, PyObject* args)
{
    const char* file = nullptr;
    if (!PyArg_ParseTuple(args, "s:import", &file)) {
        printError();
        Py_RETURN_NONE;
    }
    // Copied for the same reason as in query: the work runs without the interpreter lock.
    const std::string path = file;
    int imported = -1;
    onManager([&](QAutomationsManager* manager) {
        if (manager != nullptr)
            imported = manager->import_from_file(path) ? 1 : 0;
    });
    return boolOrNone(imported);
}

PyObject* remove(PyObject*, PyObject* args)
{
    int id = 0;
    if (!PyArg_ParseTuple(args, "i:remove", &id)) {
        printError();
        Py_RETURN_NONE;
    }
    // The id is passed on without a range check here; the manager's own result decides between
    // True and False, and None means no manager.
    int removed = -1;
    onManager([&](QAutomationsManager* manager) {
        if (manager != nullptr)
            removed = manager->remove(id) ? 1 : 0;
    });
    return boolOrNone(removed);
}

// The flags must match the signatures: query and enable take a third parameter for keywords, hence
// METH_KEYWORDS and the cast. Python function objects keep a pointer to their entry, so the table
// must outlive them. The null entry at the end stops the constructor's search.
PyMethodDef g_methods[] = {
    {"query", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(query)), METH_VARARGS | METH_KEYWORDS,
     "return automations; args(drevik=None, message=None, field=None, automation=None)"},
    {"status", status, METH_VARARGS, "get automation status;args (id); id as int "},
    {"enable", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(enable)), METH_VARARGS | METH_KEYWORDS,
     "enable automation; args (id,enable); id as int, enable as Boolean"},
    {"save", save, METH_VARARGS, "save current state;args None"},
    {"import", import, METH_VARARGS, "import xml file for add automations; arg (file); file as string"},
    {"remove", remove, METH_VARARGS, "remove automation; arg (id); id as int"},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

PyMethodDef* PyAutomation_methods() { return g_methods; }

PyAutomationPluginAction::PyAutomationPluginAction(unsigned int id, std::string name, ICDPluginAction* parent)
    : PyPluginAction(id, std::move(name), ACTION_TYPE_NORMAL, ACTION_KIND_CALLABLE, parent),
      _help("not availlable...")
{
    // A name that is not in the table selects no entry, and eval then raises NotImplementedError.
    for (PyMethodDef* entry = g_methods; entry->ml_name != nullptr; ++entry) {
        if (_name == entry->ml_name) {
            _method = entry;
            break;
        }
    }
}

PyAutomationPluginAction::~PyAutomationPluginAction()
{
    // Let go of the function object only where that is safe: with a running
    // interpreter and the lock held by this thread. Otherwise it is left to
    // the interpreter's end.
    if (_function != nullptr && Py_IsInitialized() && PySession::currentThreadState() != nullptr)
        Py_DECREF(_function);
}

std::string PyAutomationPluginAction::help() { return _help; }

bool PyAutomationPluginAction::execute(ICDDictionary, ICDDictionary*)
{
    // Setting a Python error needs a running interpreter and its lock; without them the same
    // message goes straight to stderr.
    if (Py_IsInitialized() && PySession::currentThreadState() != nullptr) {
        PyErr_SetString(PyExc_NotImplementedError, "use eval instead");
        printError();
    } else {
        std::cerr << "NotImplementedError: use eval instead" << std::endl;
    }
    return false;
}

// Call with the interpreter lock held. The result is a new reference, or null with a Python error
// set.
PyObject* PyAutomationPluginAction::eval(PyObject* args, PyObject* kwargs)
{
    if (_method == nullptr) {
        PyErr_SetString(PyExc_NotImplementedError, "no such function");
        return nullptr;
    }
    // The function object is made once and kept for later calls; the destructor gives up the
    // reference.
    if (_function == nullptr) {
        _function = PyCFunction_NewEx(_method, nullptr, nullptr);
        if (_function == nullptr)
            return nullptr;
        // Until the first eval gets here, help returns the placeholder text set in the
        // constructor.
        _help = _method->ml_doc;
    }
    // PyObject_Call needs a tuple. Null or anything else is replaced by an empty tuple, while the
    // keywords are passed on in either case.
    if (args != nullptr && PyTuple_Check(args))
        return PyObject_Call(_function, args, kwargs);
    PyObject* empty = PyTuple_New(0);
    if (empty == nullptr)
        return nullptr;
    PyObject* result = PyObject_Call(_function, empty, kwargs);
    Py_DECREF(empty);
    return result;
}
