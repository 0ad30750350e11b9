/*
 * Converts in both directions between Python objects and the typed storage that Qt's meta-object
 * calls read, choosing each conversion by the text of a type name. For a call, QArguments checks
 * the argument tuple against the method, converts each item with fromPyObject, keeps the results
 * in m_values and returns arguments that point into them, so the converter must outlive the call.
 * QReturnArg makes storage for the result, and toPyObject turns a typed value into a Python
 * object. A failed conversion leaves no Python error pending: it gives an empty value one way and
 * None the other. Needs the interpreter lock.
 */
#include <Python.h>

#include "Py2QtConverter.h"

#include "PyErrorReport.h"
#include "QObjectHandle.h"
#include "icdvaluetraits.h"

#include <QByteArray>
#include <QChar>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QKeySequence>
#include <QLine>
#include <QLineF>
#include <QMetaType>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegExp>
#include <QRegularExpression>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTime>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Compares whole names, case and spaces included, so "QObject *" does not match "QObject*". The
// second name serves types with two spellings, such as "unsigned int" and "uint".
bool is(const char* name, const char* a, const char* b = nullptr)
{
    return std::strcmp(name, a) == 0 || (b != nullptr && std::strcmp(name, b) == 0);
}

// Returns a new reference. With "replace", bytes that cannot be decoded become a replacement
// character instead of raising an error.
PyObject* text(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    return PyUnicode_DecodeUTF8(utf8.constData(), utf8.size(), "replace");
}

// The value must really point at a T: the read has its width, and widening to long long keeps the
// sign, so a short of -2 arrives as -2.
template <class T>
PyObject* signedInt(const void* value)
{
    return PyLong_FromLongLong(static_cast<long long>(*static_cast<const T*>(value)));
}

// Widens without a sign, so an unsigned char of 200 arrives as 200 and not as a negative number.
template <class T>
PyObject* unsignedInt(const void* value)
{
    return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(*static_cast<const T*>(value)));
}

// `long` and `unsigned long` are 32-bit integers in this system.
template <class T>
PyObject* systemLong(const void* value)
{
    // The value is cut to the fixed width first, so a platform whose long is wider gives scripts
    // the same number. With a 32-bit signed form, a long holding 4294967295 becomes -1.
    const auto fixed = static_cast<typename icd_value_traits<T>::fixed_type>(*static_cast<const T*>(value));
    if (icd_value_traits<T>::is_signed)
        return PyLong_FromLongLong(static_cast<long long>(fixed));
    return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(fixed));
}

// The name is stored exactly as requested, which QArguments later compares to tell a converted
// value from an empty one. The shared pointer remembers how to destroy a T although the storage no
// longer shows its type.
template <class T>
Py2QtValue made(const char* name, T value)
{
    Py2QtValue result;
    result.typeName = name;
    result.storage = std::make_shared<T>(std::move(value));
    return result;
}

// An int of Python stored in the width of T; not converted when it does not
// fit that width.
template <class T, class Limits = T>
Py2QtValue integer(const char* name, PyObject* obj)
{
    using L = std::numeric_limits<Limits>;
    // Limits gives the accepted range and T the stored width. They differ for long, where the
    // range is that of the fixed type but the callee still reads a whole long.
    if (L::is_signed) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        // The result -1 is also a valid number, so it counts as a failure only together with a
        // pending error. For a short, 40000 is above 32767 and gives an empty value instead of a
        // wrapped one.
        if (overflow != 0 || (v == -1 && PyErr_Occurred()) || v < static_cast<long long>(L::min())
            || v > static_cast<long long>(L::max())) {
            PyErr_Clear();
            return {};
        }
        return made<T>(name, static_cast<T>(v));
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(obj); // refuses negatives
    // The largest unsigned value doubles as the error mark, so the pending error decides here too.
    // For an unsigned char, 300 is above 255 and is not converted.
    if ((v == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        || v > static_cast<unsigned long long>(L::max())) {
        PyErr_Clear();
        return {};
    }
    return made<T>(name, static_cast<T>(v));
}

// Both spellings of a type lead to the same width, while the result keeps the spelling that was
// asked for. An int is not widened to double or float: those names reach the end and give an empty
// value.
Py2QtValue fromInt(const char* type, PyObject* obj)
{
    if (is(type, "int"))
        return integer<int>(type, obj);
    if (is(type, "unsigned int", "uint"))
        return integer<unsigned int>(type, obj);
    if (is(type, "long"))
        return integer<long, icd_value_traits<long>::fixed_type>(type, obj);
    if (is(type, "unsigned long", "ulong"))
        return integer<unsigned long, icd_value_traits<unsigned long>::fixed_type>(type, obj);
    if (is(type, "long long", "qlonglong"))
        return integer<long long>(type, obj);
    if (is(type, "unsigned long long", "qulonglong"))
        return integer<unsigned long long>(type, obj);
    if (is(type, "short"))
        return integer<short>(type, obj);
    if (is(type, "unsigned short", "ushort"))
        return integer<unsigned short>(type, obj);
    if (is(type, "signed char"))
        return integer<signed char>(type, obj);
    if (is(type, "unsigned char", "uchar"))
        return integer<unsigned char>(type, obj);
    return {};
}

// Converts a str by the required type. QString, QTime, QDate and QUrl take an empty text too;
// QChar and char need a first character, which is why the emptiness test stands between the two
// groups.
Py2QtValue fromText(const char* type, PyObject* obj)
{
    Py_ssize_t size = 0;
    // The buffer belongs to the str object and is not freed here. Passing its size on keeps text
    // after an embedded null character.
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
    if (utf8 == nullptr) {
        PyErr_Clear(); // a text with lone surrogates has no UTF-8 form
        return {};
    }
    const QString value = QString::fromUtf8(utf8, static_cast<int>(size));
    if (is(type, "QString"))
        return made(type, value);
    if (is(type, "QFont")) {
        QFont font;
        // A font description that Qt cannot read is refused, unlike an unreadable time or date
        // below.
        if (!font.fromString(value))
            return {};
        return made(type, font);
    }
    // Text that cannot be read as a time gives an invalid QTime, which still counts as converted
    // and reaches the method. QDate behaves the same way.
    if (is(type, "QTime"))
        return made(type, QTime::fromString(value, Qt::TextDate));
    if (is(type, "QDate"))
        return made(type, QDate::fromString(value, Qt::TextDate));
    if (is(type, "QUrl"))
        return made(type, QUrl(value));
    if (value.isEmpty())
        return {}; // no first character
    // Takes the first UTF-16 unit; the rest of the text is ignored.
    if (is(type, "QChar"))
        return made(type, value.at(0));
    if (is(type, "char")) {
        // Only codes below 256 fit the single byte: "A" gives 65, while the euro sign, code 8364,
        // gives 0.
        const ushort code = value.at(0).unicode();
        return made(type, static_cast<char>(code < 256 ? code : 0));
    }
    return {};
}

// The items of a tuple as ints (all of them) or floats (all of them).
bool intItems(PyObject* tuple, int* out)
{
    // The caller bounds the tuple size, since `out` is filled without a check of its own. On
    // false, `out` may be partly written and must not be used.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(tuple); ++i) {
        PyObject* item = PyTuple_GET_ITEM(tuple, i);
        // bool is a subclass of int in Python, so True passes here as 1.
        if (!PyLong_Check(item))
            return false;
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
        // A number beyond long long sets only the overflow flag, not an error, so there is nothing
        // to clear before returning.
        if (overflow != 0 || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return false;
        out[i] = static_cast<int>(v);
    }
    return true;
}

// Accepts floats only, with no widening of ints. A mixed tuple such as (1, 2.0) therefore fails
// both intItems and this check.
bool floatItems(PyObject* tuple, double* out)
{
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(tuple); ++i) {
        PyObject* item = PyTuple_GET_ITEM(tuple, i);
        if (!PyFloat_Check(item))
            return false;
        out[i] = PyFloat_AS_DOUBLE(item);
    }
    return true;
}

// The item kind picks the family and the size picks the type within it. (10, 20) converts to QSize
// or QPoint but not to QSizeF, which needs (10.0, 20.0).
Py2QtValue fromTuple(const char* type, PyObject* obj)
{
    const Py_ssize_t size = PyTuple_GET_SIZE(obj);
    // Keeps the item loops within the four-element arrays below.
    if (size < 2 || size > 4)
        return {};
    int i[4] = {};
    double f[4] = {};
    if (intItems(obj, i)) {
        if (size == 2 && is(type, "QSize"))
            return made(type, QSize(i[0], i[1]));
        if (size == 2 && is(type, "QPoint"))
            return made(type, QPoint(i[0], i[1]));
        if (size == 3 && is(type, "QColor")) {
            const bool inRange = i[0] >= 0 && i[0] <= 255 && i[1] >= 0 && i[1] <= 255 && i[2] >= 0
                && i[2] <= 255;
            // A channel outside 0 to 255 gives an invalid QColor, which still counts as a
            // conversion: (300, 0, 0) reaches the method as an invalid colour instead of being
            // refused.
            return made(type, inRange ? QColor(i[0], i[1], i[2]) : QColor());
        }
        if (size == 4 && is(type, "QLine"))
            return made(type, QLine(i[0], i[1], i[2], i[3]));
        // The last two numbers are width and height, whereas for QLine above they are the second
        // end point.
        if (size == 4 && is(type, "QRect"))
            return made(type, QRect(i[0], i[1], i[2], i[3]));
    } else if (floatItems(obj, f)) {
        if (size == 2 && is(type, "QSizeF"))
            return made(type, QSizeF(f[0], f[1]));
        if (size == 2 && is(type, "QPointF"))
            return made(type, QPointF(f[0], f[1]));
        if (size == 4 && is(type, "QLineF"))
            return made(type, QLineF(f[0], f[1], f[2], f[3]));
        if (size == 4 && is(type, "QRectF"))
            return made(type, QRectF(f[0], f[1], f[2], f[3]));
    }
    return {};
}

// PyTuple_SET_ITEM takes over each new reference, so the items are not released here. The caller
// owns the tuple.
PyObject* intTuple(std::initializer_list<int> items)
{
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
    Py_ssize_t i = 0;
    for (int item : items)
        PyTuple_SET_ITEM(tuple, i++, PyLong_FromLong(item));
    return tuple;
}

// The float form of intTuple, with the same ownership.
PyObject* floatTuple(std::initializer_list<double> items)
{
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
    Py_ssize_t i = 0;
    for (double item : items)
        PyTuple_SET_ITEM(tuple, i++, PyFloat_FromDouble(item));
    return tuple;
}

// An unchecked cast: the type name the caller matched is the only evidence of what the storage
// holds.
template <class T>
const T& as(const void* value)
{
    return *static_cast<const T*>(value);
}

// A null result means the name is not a number type, and toPyObject then tries the next family.
PyObject* numberToPy(const char* type, const void* value)
{
    if (is(type, "bool"))
        return PyBool_FromLong(as<bool>(value) ? 1 : 0);
    if (is(type, "int"))
        return signedInt<int>(value);
    if (is(type, "long"))
        return systemLong<long>(value);
    if (is(type, "unsigned int", "uint"))
        return unsignedInt<unsigned int>(value);
    if (is(type, "unsigned long", "ulong"))
        return systemLong<unsigned long>(value);
    if (is(type, "long long", "qlonglong"))
        return signedInt<long long>(value);
    if (is(type, "unsigned long long", "qulonglong"))
        return unsignedInt<unsigned long long>(value);
    if (is(type, "short"))
        return signedInt<short>(value);
    if (is(type, "unsigned short", "ushort"))
        return unsignedInt<unsigned short>(value);
    // A char arrives in Python as its number, although fromText makes a char from a str.
    if (is(type, "char"))
        return signedInt<char>(value);
    if (is(type, "signed char"))
        return signedInt<signed char>(value);
    if (is(type, "unsigned char", "uchar"))
        return unsignedInt<unsigned char>(value);
    if (is(type, "double"))
        return PyFloat_FromDouble(as<double>(value));
    if (is(type, "float"))
        return PyFloat_FromDouble(static_cast<double>(as<float>(value)));
    return nullptr;
}

// Turns text-like values into str, or returns null for other names. Dates and times use
// Qt::TextDate, the same format fromText reads for QDate and QTime.
PyObject* textToPy(const char* type, const void* value)
{
    if (is(type, "QChar")) {
        const ushort code = as<QChar>(value).unicode();
        // A code of 256 or above becomes the null character, so the result still has one
        // character: 233 is kept, 8364 gives 0.
        const Py_UCS4 c = code < 256 ? code : 0;
        return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, &c, 1);
    }
    if (is(type, "QString"))
        return text(as<QString>(value));
    if (is(type, "QUrl"))
        return text(as<QUrl>(value).toString());
    // QRegExp is on its way out of Qt, but scripts still meet it.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (is(type, "QRegExp"))
        return text(as<QRegExp>(value).pattern());
    QT_WARNING_POP
    if (is(type, "QRegularExpression"))
        return text(as<QRegularExpression>(value).pattern());
    if (is(type, "QDate"))
        return text(as<QDate>(value).toString(Qt::TextDate));
    if (is(type, "QTime"))
        return text(as<QTime>(value).toString(Qt::TextDate));
    if (is(type, "QDateTime"))
        return text(as<QDateTime>(value).toString(Qt::TextDate));
    if (is(type, "QFont"))
        return text(as<QFont>(value).toString());
    // NativeText follows the platform's way of writing shortcuts, so the same keys may read
    // differently on another system.
    if (is(type, "QKeySequence"))
        return text(as<QKeySequence>(value).toString(QKeySequence::NativeText));
    return nullptr;
}

// Integer types give tuples of ints and the F types tuples of floats, in the item order fromTuple
// takes.
PyObject* geometryToPy(const char* type, const void* value)
{
    if (is(type, "QSize"))
        return intTuple({as<QSize>(value).width(), as<QSize>(value).height()});
    if (is(type, "QPoint"))
        return intTuple({as<QPoint>(value).x(), as<QPoint>(value).y()});
    if (is(type, "QSizeF"))
        return floatTuple({as<QSizeF>(value).width(), as<QSizeF>(value).height()});
    if (is(type, "QPointF"))
        return floatTuple({as<QPointF>(value).x(), as<QPointF>(value).y()});
    if (is(type, "QRectF")) {
        const QRectF& r = as<QRectF>(value);
        return floatTuple({r.x(), r.y(), r.width(), r.height()});
    }
    if (is(type, "QLine")) {
        const QLine& l = as<QLine>(value);
        return intTuple({l.x1(), l.y1(), l.x2(), l.y2()});
    }
    if (is(type, "QLineF")) {
        const QLineF& l = as<QLineF>(value);
        return floatTuple({l.x1(), l.y1(), l.x2(), l.y2()});
    }
    if (is(type, "QRect")) {
        const QRect& r = as<QRect>(value);
        // QRect's right and bottom edges lie inside the rectangle, hence the added 1. For
        // QRect(10, 20, 30, 40) they are 39 and 59, so the tuple ends with 39 - 10 + 1 = 30 and 59
        // - 20 + 1 = 40.
        return intTuple({r.x(), r.y(), r.right() - r.left() + 1, r.bottom() - r.top() + 1});
    }
    if (is(type, "QColor")) {
        const QColor& c = as<QColor>(value);
        // Alpha is not passed on; fromTuple takes three channels as well.
        return intTuple({c.red(), c.green(), c.blue()});
    }
    return nullptr;
}

// The name under which a return value is converted: integer types by their
// spelled-out names; object pointers under a name no conversion matches
// (the storage holds a pointer to the pointer).
const char* returnTypeName(int type)
{
    switch (type) {
    case QMetaType::UInt: return "unsigned int";
    case QMetaType::LongLong: return "long long";
    case QMetaType::ULongLong: return "unsigned long long";
    case QMetaType::ULong: return "unsigned long";
    case QMetaType::UShort: return "unsigned short";
    case QMetaType::UChar: return "unsigned char";
    case QMetaType::SChar: return "signed char";
    case QMetaType::VoidStar: return "void *";
    default: break;
    }
    // toPyObject takes the value under "QObject*" as the object itself, while return storage holds
    // the address of a pointer. The space in this name keeps the two apart, so such a result
    // becomes None.
    if (QMetaType::typeFlags(type) & QMetaType::PointerToQObject)
        return "QObject *";
    return QMetaType::typeName(type);
}

} // namespace

// No reference is taken to the tuple here, so the caller must keep it alive until QArguments has
// run.
Py2QtConverter::Py2QtConverter(const QMetaMethod& method, PyObject* args)
    : m_method(method), m_args(args)
{
    m_message[0] = '\0';
}

// Returns a new reference and falls back to None for an unknown type or a null value. For
// "QObject*" the value is the object pointer itself; for other names it is the address of the
// value.
PyObject* Py2QtConverter::toPyObject(const char* typeName, const void* value)
{
    PyObject* result = nullptr;
    if (typeName != nullptr && is(typeName, "QObject*")) {
        result = QObjectHandle::make(static_cast<QObject*>(const_cast<void*>(value)));
    } else if (typeName != nullptr && value != nullptr) {
        result = numberToPy(typeName, value);
        if (result == nullptr)
            result = textToPy(typeName, value);
        if (result == nullptr)
            result = geometryToPy(typeName, value);
    }
    if (result == nullptr) {
        // A conversion that failed may have left an error, which must not stay pending beside a
        // valid None.
        PyErr_Clear();
        Py_RETURN_NONE;
    }
    return result;
}

// The order of the checks matters because a bool is also an int. True becomes a bool when one is
// required and otherwise goes on to fromInt, where an int parameter receives 1.
Py2QtValue Py2QtConverter::fromPyObject(const char* requiredType, PyObject* obj)
{
    if (requiredType == nullptr || obj == nullptr)
        return {};
    if (PyBool_Check(obj) && is(requiredType, "bool"))
        return made(requiredType, obj == Py_True);
    if (PyLong_Check(obj))
        return fromInt(requiredType, obj);
    if (PyFloat_Check(obj)) {
        if (is(requiredType, "double"))
            return made(requiredType, PyFloat_AS_DOUBLE(obj));
        if (is(requiredType, "float"))
            return made(requiredType, static_cast<float>(PyFloat_AS_DOUBLE(obj)));
        return {};
    }
    if (PyUnicode_Check(obj))
        return fromText(requiredType, obj);
    if (QObjectHandle::isHandle(obj)) {
        // Null when the object has been destroyed. Only a parameter declared exactly as "QObject*"
        // takes a handle.
        QObject* object = QObjectHandle::object(obj);
        if (object == nullptr || !is(requiredType, "QObject*"))
            return {};
        // The storage holds a plain copy of the pointer, which is not cleared when the object
        // dies. The guarded pointer beside it lets objectsAlive notice that before the call.
        Py2QtValue value = made(requiredType, object);
        value.object = QObjectHandle::pointer(obj);
        value.fromHandle = true;
        return value;
    }
    if (PyTuple_Check(obj))
        return fromTuple(requiredType, obj);
    return {};
}

// Copies nothing: the arguments point at the names and storage in `values`, which must stay
// unchanged until the call is over. Unused places stay default arguments, which Qt treats as
// absent.
std::array<QGenericArgument, Py2QtConverter::kMaxArguments>
Py2QtConverter::arguments(const std::vector<Py2QtValue>& values)
{
    std::array<QGenericArgument, kMaxArguments> arguments{};
    for (size_t i = 0; i < values.size() && i < arguments.size(); ++i)
        arguments[i] = QGenericArgument(values[i].typeName.c_str(), values[i].data());
    return arguments;
}

// Tells whether every object that came from a handle still lives. The answer holds only while
// nothing can delete those objects, so it belongs on their thread, right before the call.
bool Py2QtConverter::objectsAlive(const std::vector<Py2QtValue>& values)
{
    for (const Py2QtValue& value : values)
        if (value.fromHandle && value.object.isNull())
            return false;
    return true;
}

// Prints m_message at once as an error of the given type, so none stays pending. The text stays in
// m_message afterwards.
bool Py2QtConverter::fail(PyObject* exceptionType)
{
    brellis::reportError(exceptionType, m_message);
    return false;
}

// On failure `ok` is false, the error has been reported and the returned arguments are all empty.
// The tuple is checked first, then its size, then each item.
std::array<QGenericArgument, Py2QtConverter::kMaxArguments> Py2QtConverter::QArguments(bool& ok)
{
    std::array<QGenericArgument, kMaxArguments> arguments{};
    ok = false;
    // Arguments returned by an earlier call pointed into these values and are invalid from here
    // on.
    m_values.clear();
    if (m_args == nullptr || !PyTuple_Check(m_args)) {
        std::snprintf(m_message, sizeof m_message, "object must be a tuple");
        fail(PyExc_SyntaxError);
        return arguments;
    }
    const long long size = PyTuple_GET_SIZE(m_args);
    if (size > kMaxArguments) {
        std::snprintf(m_message, sizeof m_message, "parameter count %lld out of range %d", size,
                      kMaxArguments);
        fail(PyExc_SyntaxError);
        return arguments;
    }
    if (size != m_method.parameterCount()) {
        std::snprintf(m_message, sizeof m_message, "wrong number of parameter %lld instead %d", size,
                      m_method.parameterCount());
        fail(PyExc_SyntaxError);
        return arguments;
    }
    const QList<QByteArray> types = m_method.parameterTypes();
    for (long long i = 0; i < size; ++i) {
        const QByteArray& type = types.at(static_cast<int>(i));
        Py2QtValue value = fromPyObject(type.constData(), PyTuple_GET_ITEM(m_args, i));
        // A converted value carries the required name and an empty one does not. For parameters
        // (int, QString) and arguments (5, 7), 5 passes, but 7 gives an empty value and the
        // message names argument 1, counted from 0.
        if (value.typeName != type.constData()) {
            std::snprintf(m_message, sizeof m_message, "for argument %lld, required is %s", i,
                          type.constData());
            fail(PyExc_TypeError);
            m_values.clear();
            return arguments;
        }
        m_values.push_back(std::move(value));
    }
    // The names point into the values kept here, alive as long as the converter.
    ok = true;
    // Built only after the last push_back: a growing vector moves its elements, and the address of
    // a short name can move with them.
    return Py2QtConverter::arguments(m_values);
}

// Gives default-constructed storage of the method's return type, or an empty value for void and
// for types Qt does not know.
Py2QtValue Py2QtConverter::QReturnArg() const
{
    const int type = m_method.returnType();
    if (type == QMetaType::UnknownType || type == QMetaType::Void)
        return {};
    void* storage = QMetaType::create(type);
    if (storage == nullptr)
        return {};
    Py2QtValue result;
    result.typeName = returnTypeName(type);
    // QMetaType::create and destroy must be given the same type number, so the deleter keeps it.
    result.storage = std::shared_ptr<void>(storage, [type](void* p) { QMetaType::destroy(type, p); });
    return result;
}
