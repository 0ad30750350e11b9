/*
 * Connects Qt signals to a Python callable. Each onSlot overload passes a type name and the
 * address of its argument through _onSlot to call, which finds a valid way into the interpreter;
 * deliver then converts the value and evalCallback runs the callable. The constructor saves the
 * thread state, interpreter and session of the connecting script, so it must run with the
 * interpreter lock held. Exceptions from the callable are printed and go no further.
 */
#include <Python.h>

#include "tranferQtObject.h"

#include "Py2QtConverter.h"
#include "PyErrorReport.h"
#include "PySession.h"
#include "PyThreadStateSwitch.h"

#include <QThread>

// QRegExp and QMatrix are deprecated in Qt but still have overloads here; the matching pop stands
// at the end.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

tranferQtObject::tranferQtObject(PyObject* callable, QObject* parent)
    : QObject(parent),
      m_state(PyThreadState_Get()),
      m_interp(PyThreadState_GetInterpreter(m_state)),
      m_session(PySessionLink::current()),
      m_callable(nullptr)
{
    // Anything that cannot be called leaves m_callable null, and call then ignores every signal.
    if (callable != nullptr && PyCallable_Check(callable)) {
        Py_INCREF(callable);
        m_callable = callable;
    }
}

tranferQtObject::~tranferQtObject()
{
    // Releasing a reference needs the interpreter lock. On a thread that holds no state the
    // reference is left alone.
    if (m_callable != nullptr && PySession::currentThreadState() != nullptr)
        Py_DECREF(m_callable);
}

// Needs the lock and a callable that is not null. Null `args` calls with no arguments; the tuple
// stays the caller's, and the callable's result is dropped.
void tranferQtObject::evalCallback(PyObject* args)
{
    PyObject* result = PyObject_CallObject(m_callable, args);
    if (result == nullptr)
        brellis::reportError();
    Py_XDECREF(result);
}

void tranferQtObject::call(const char* typeName, const void* value, bool withValue)
{
    if (m_callable == nullptr)
        return;
    // The slot runs on the thread that emitted the signal. A thread that
    // holds the lock in the connecting script's interpreter (a script of it
    // emitted the signal) calls at once with the state it holds. Any other
    // enters the session with a thread state of its own there (taking the
    // lock, or swapping states when it holds the lock in another session),
    // and nothing is called once the session has ended: the callable went
    // with it.
    PyThreadState* held = PySession::currentThreadState();
    // Entering the session again is unnecessary when this thread already runs in the right
    // interpreter. A session that has ended does not take this way even if the interpreter
    // matches.
    if (held != nullptr && PyThreadState_GetInterpreter(held) == m_interp
        && (m_session.isNull() || m_session.isAlive())) {
        deliver(typeName, value, withValue);
        return;
    }
    if (!m_session.isNull()) {
        // The lambda captures by reference and `value` points at the signal's argument, so the
        // work must be finished before this method returns.
        m_session.call([&] { deliver(typeName, value, withValue); });
        return;
    }
    // Made outside any session: only the connecting thread may use the state
    // it saved.
    if (QThread::currentThread() == thread()) {
        PyThreadStateSwitch use(m_state);
        deliver(typeName, value, withValue);
    }
}

// Runs with the lock held in the right interpreter; call sees to that.
void tranferQtObject::deliver(const char* typeName, const void* value, bool withValue)
{
    if (!withValue) {
        evalCallback(nullptr);
        return;
    }
    PyObject* args = PyTuple_New(1);
    if (args == nullptr) {
        brellis::reportError();
        return;
    }
    // The tuple takes over the new reference. A type without a conversion arrives as None, so the
    // callable still gets one argument.
    PyTuple_SET_ITEM(args, 0, Py2QtConverter::toPyObject(typeName, value));
    evalCallback(args);
    Py_DECREF(args);
}

// The name must match one known to toPyObject and describe the real type behind `value`, since the
// cast there is unchecked.
void tranferQtObject::_onSlot(const char* typeName, const void* value)
{
    call(typeName, value, true);
}

// A signal without arguments calls the callable with none, which differs from passing None.
void tranferQtObject::onSlot()
{
    call(nullptr, nullptr, false);
}

void tranferQtObject::onSlot(bool value)
{
    _onSlot("bool", &value);
}

void tranferQtObject::onSlot(int value)
{
    _onSlot("int", &value);
}

void tranferQtObject::onSlot(const QString& value)
{
    _onSlot("QString", &value);
}

void tranferQtObject::onSlot(unsigned int value)
{
    _onSlot("uint", &value);
}

void tranferQtObject::onSlot(double value)
{
    _onSlot("double", &value);
}

// Arrives as a str of one character, whereas the char overload gives a number: "A" here, 65 there.
void tranferQtObject::onSlot(const QChar& value)
{
    _onSlot("QChar", &value);
}

// No conversion has this name, so the callable gets None. The same holds for the other overloads
// whose type toPyObject does not list.
void tranferQtObject::onSlot(const QByteArray& value)
{
    _onSlot("QByteArray", &value);
}

void tranferQtObject::onSlot(long value)
{
    _onSlot("long", &value);
}

void tranferQtObject::onSlot(long long value)
{
    _onSlot("long long", &value);
}

void tranferQtObject::onSlot(short value)
{
    _onSlot("short", &value);
}

void tranferQtObject::onSlot(char value)
{
    _onSlot("char", &value);
}

// Goes through the fixed-width form of long, as the signed overload does.
void tranferQtObject::onSlot(unsigned long value)
{
    _onSlot("unsigned long", &value);
}

void tranferQtObject::onSlot(unsigned long long value)
{
    _onSlot("unsigned long long", &value);
}

void tranferQtObject::onSlot(unsigned short value)
{
    _onSlot("unsigned short", &value);
}

// Widened to a Python float, which shows the float's rounding: 0.1f arrives as about 0.100000001.
void tranferQtObject::onSlot(float value)
{
    _onSlot("float", &value);
}

// Passes the pointer itself, not its address, as toPyObject expects for this name. A null object
// becomes None.
void tranferQtObject::onSlot(QObject* value)
{
    _onSlot("QObject*", value);
}

// The variant is not unpacked: the callable gets None whatever it holds.
void tranferQtObject::onSlot(const QVariant& value)
{
    _onSlot("QVariant", &value);
}

void tranferQtObject::onSlot(const QCursor& value)
{
    _onSlot("QCursor", &value);
}

// Arrives as text in Qt::TextDate form, like QTime and QDateTime.
void tranferQtObject::onSlot(const QDate& value)
{
    _onSlot("QDate", &value);
}

void tranferQtObject::onSlot(const QSize& value)
{
    _onSlot("QSize", &value);
}

void tranferQtObject::onSlot(const QTime& value)
{
    _onSlot("QTime", &value);
}

void tranferQtObject::onSlot(const QVariantList& value)
{
    _onSlot("QVariantList", &value);
}

void tranferQtObject::onSlot(const QPolygon& value)
{
    _onSlot("QPolygon", &value);
}

void tranferQtObject::onSlot(const QPolygonF& value)
{
    _onSlot("QPolygonF", &value);
}

// Arrives as a tuple of red, green and blue, without alpha.
void tranferQtObject::onSlot(const QColor& value)
{
    _onSlot("QColor", &value);
}

void tranferQtObject::onSlot(const QSizeF& value)
{
    _onSlot("QSizeF", &value);
}

void tranferQtObject::onSlot(const QRectF& value)
{
    _onSlot("QRectF", &value);
}

// Arrives as the two end points in one tuple: (x1, y1, x2, y2).
void tranferQtObject::onSlot(const QLine& value)
{
    _onSlot("QLine", &value);
}

void tranferQtObject::onSlot(const QTextLength& value)
{
    _onSlot("QTextLength", &value);
}

void tranferQtObject::onSlot(const QStringList& value)
{
    _onSlot("QStringList", &value);
}

void tranferQtObject::onSlot(const QVariantMap& value)
{
    _onSlot("QVariantMap", &value);
}

void tranferQtObject::onSlot(const QVariantHash& value)
{
    _onSlot("QVariantHash", &value);
}

void tranferQtObject::onSlot(const QIcon& value)
{
    _onSlot("QIcon", &value);
}

void tranferQtObject::onSlot(const QPen& value)
{
    _onSlot("QPen", &value);
}

void tranferQtObject::onSlot(const QLineF& value)
{
    _onSlot("QLineF", &value);
}

void tranferQtObject::onSlot(const QTextFormat& value)
{
    _onSlot("QTextFormat", &value);
}

// Arrives as (x, y, width, height) in ints; QRectF gives the same order in floats.
void tranferQtObject::onSlot(const QRect& value)
{
    _onSlot("QRect", &value);
}

void tranferQtObject::onSlot(const QPoint& value)
{
    _onSlot("QPoint", &value);
}

void tranferQtObject::onSlot(const QUrl& value)
{
    _onSlot("QUrl", &value);
}

// Only the pattern text arrives; options such as case sensitivity are lost, for QRegularExpression
// too.
void tranferQtObject::onSlot(const QRegExp& value)
{
    _onSlot("QRegExp", &value);
}

void tranferQtObject::onSlot(const QRegularExpression& value)
{
    _onSlot("QRegularExpression", &value);
}

void tranferQtObject::onSlot(const QDateTime& value)
{
    _onSlot("QDateTime", &value);
}

void tranferQtObject::onSlot(const QPointF& value)
{
    _onSlot("QPointF", &value);
}

void tranferQtObject::onSlot(const QPalette& value)
{
    _onSlot("QPalette", &value);
}

// Arrives as the description text that fromPyObject can read back into a QFont.
void tranferQtObject::onSlot(const QFont& value)
{
    _onSlot("QFont", &value);
}

void tranferQtObject::onSlot(const QBrush& value)
{
    _onSlot("QBrush", &value);
}

void tranferQtObject::onSlot(const QRegion& value)
{
    _onSlot("QRegion", &value);
}

void tranferQtObject::onSlot(const QBitArray& value)
{
    _onSlot("QBitArray", &value);
}

void tranferQtObject::onSlot(const QImage& value)
{
    _onSlot("QImage", &value);
}

// Arrives as text in the platform's own notation for shortcuts.
void tranferQtObject::onSlot(const QKeySequence& value)
{
    _onSlot("QKeySequence", &value);
}

void tranferQtObject::onSlot(const QSizePolicy& value)
{
    _onSlot("QSizePolicy", &value);
}

void tranferQtObject::onSlot(const QPixmap& value)
{
    _onSlot("QPixmap", &value);
}

void tranferQtObject::onSlot(const QLocale& value)
{
    _onSlot("QLocale", &value);
}

void tranferQtObject::onSlot(const QBitmap& value)
{
    _onSlot("QBitmap", &value);
}

void tranferQtObject::onSlot(const QMatrix& value)
{
    _onSlot("QMatrix", &value);
}

void tranferQtObject::onSlot(const QTransform& value)
{
    _onSlot("QTransform", &value);
}

void tranferQtObject::onSlot(const QMatrix4x4& value)
{
    _onSlot("QMatrix4x4", &value);
}

void tranferQtObject::onSlot(const QVector2D& value)
{
    _onSlot("QVector2D", &value);
}

void tranferQtObject::onSlot(const QVector3D& value)
{
    _onSlot("QVector3D", &value);
}

void tranferQtObject::onSlot(const QVector4D& value)
{
    _onSlot("QVector4D", &value);
}

void tranferQtObject::onSlot(const QQuaternion& value)
{
    _onSlot("QQuaternion", &value);
}

void tranferQtObject::onSlot(const QEasingCurve& value)
{
    _onSlot("QEasingCurve", &value);
}

void tranferQtObject::onSlot(const QJsonValue& value)
{
    _onSlot("QJsonValue", &value);
}

void tranferQtObject::onSlot(const QJsonObject& value)
{
    _onSlot("QJsonObject", &value);
}

void tranferQtObject::onSlot(const QJsonArray& value)
{
    _onSlot("QJsonArray", &value);
}

void tranferQtObject::onSlot(const QJsonDocument& value)
{
    _onSlot("QJsonDocument", &value);
}

// The callable is told of the signal but gets None, so it cannot learn the row or column from it.
void tranferQtObject::onSlot(const QModelIndex& value)
{
    _onSlot("QModelIndex", &value);
}

void tranferQtObject::onSlot(const QPersistentModelIndex& value)
{
    _onSlot("QPersistentModelIndex", &value);
}

void tranferQtObject::onSlot(const QUuid& value)
{
    _onSlot("QUuid", &value);
}

void tranferQtObject::onSlot(const QByteArrayList& value)
{
    _onSlot("QByteArrayList", &value);
}

// Ends the stretch without deprecation warnings begun above the constructor.
QT_WARNING_POP
