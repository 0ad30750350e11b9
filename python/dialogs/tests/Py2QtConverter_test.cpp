// Conversions between Qt values and Python objects in both directions, the
// argument checks of invocations and the return value storage.
#include "BrellisTestSupport.h"

#include "Py2QtConverter.h"
#include "Probe.h"

#include <QChar>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QLine>
#include <QLineF>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QTime>
#include <QUrl>
#include <QVariant>

#include <functional>

using brellistest::Script;

namespace {

// repr() of a new reference, which is released.
std::string reprOf(PyObject* object)
{
    // A null object gives "<null>" and no crash, so a failed conversion shows up as a text
    // mismatch. The reference is released here, so callers can pass a fresh result straight in and
    // must not use it afterwards.
    PyObject* text = object ? PyObject_Repr(object) : nullptr;
    std::string result = text ? PyUnicode_AsUTF8(text) : "<null>";
    Py_XDECREF(text);
    Py_XDECREF(object);
    return result;
}

// Evaluates one expression in the session's globals and returns a new reference, or null with a
// Python exception set. The caller must hold a PySession::Use and release the result.
PyObject* evaluate(PySession* session, const std::string& expression)
{
    return PyRun_String(expression.c_str(), Py_eval_input, session->getGlobalDict(), session->getGlobalDict());
}

// The type name is chosen apart from the variant's own type, so a case can pair a name with a
// value of another type, as "QPen" does with a QString.
struct ToPyCase
{
    const char* type;
    QVariant value;
    const char* expected;
};

TEST(Py2QtConverter, QtValuesBecomePythonObjectsByTypeName)
{
    const long wideLong = 3000000000L;          // 64-bit here; 32-bit in this system
    const unsigned long wideULong = 0x100000005UL;
    // The wide values are cut to 32 bits: 3000000000 - 4294967296 = -1294967296, and 0x100000005
    // keeps only 5. The char types come back as numbers ('A' is 65), while a QChar becomes a
    // one-character string, with U+263A, which Latin-1 lacks, turning into '\x00'. A name the
    // converter does not handle gives None, whatever the value is.
    const ToPyCase cases[] = {
        {"bool", QVariant(true), "True"},
        {"int", QVariant(-7), "-7"},
        {"long", QVariant::fromValue(wideLong), "-1294967296"},
        {"unsigned int", QVariant(4000000000u), "4000000000"},
        {"uint", QVariant(4000000000u), "4000000000"},
        {"unsigned long", QVariant::fromValue(wideULong), "5"},
        {"ulong", QVariant::fromValue(wideULong), "5"},
        {"long long", QVariant(-9000000000LL), "-9000000000"},
        {"qlonglong", QVariant(-9000000000LL), "-9000000000"},
        {"unsigned long long", QVariant(18446744073709551615ULL), "18446744073709551615"},
        {"qulonglong", QVariant(18446744073709551615ULL), "18446744073709551615"},
        {"short", QVariant::fromValue<short>(-300), "-300"},
        {"unsigned short", QVariant::fromValue<unsigned short>(65535), "65535"},
        {"ushort", QVariant::fromValue<unsigned short>(65535), "65535"},
        {"char", QVariant::fromValue<char>('A'), "65"},
        {"signed char", QVariant::fromValue<signed char>(-3), "-3"},
        {"unsigned char", QVariant::fromValue<unsigned char>(200), "200"},
        {"uchar", QVariant::fromValue<unsigned char>(200), "200"},
        {"double", QVariant(2.5), "2.5"},
        {"float", QVariant(0.25f), "0.25"},
        {"QChar", QVariant(QChar(233)), "'\xc3\xa9'"},
        {"QChar", QVariant(QChar(0x263a)), "'\\x00'"},
        {"QString", QVariant(QString::fromUtf8("gr\xc3\xbc\xc3\x9f")), "'gr\xc3\xbc\xc3\x9f'"},
        {"QUrl", QVariant(QUrl("http://host/a b")), "'http://host/a b'"},
        {"QDate", QVariant(QDate(2026, 12, 14)), "'Mon Dec 14 2026'"},
        {"QTime", QVariant(QTime(12, 34, 56)), "'12:34:56'"},
        {"QSize", QVariant(QSize(3, 4)), "(3, 4)"},
        {"QPoint", QVariant(QPoint(-1, 2)), "(-1, 2)"},
        {"QSizeF", QVariant(QSizeF(1.5, 2)), "(1.5, 2.0)"},
        {"QPointF", QVariant(QPointF(0.5, -1)), "(0.5, -1.0)"},
        {"QRectF", QVariant(QRectF(1, 2, 3.5, 4)), "(1.0, 2.0, 3.5, 4.0)"},
        {"QLine", QVariant(QLine(1, 2, 3, 4)), "(1, 2, 3, 4)"},
        {"QLineF", QVariant(QLineF(1, 2, 3, 4.5)), "(1.0, 2.0, 3.0, 4.5)"},
        {"QRect", QVariant(QRect(10, 20, 30, 40)), "(10, 20, 30, 40)"},
        {"QColor", QVariant(QColor(1, 2, 3)), "(1, 2, 3)"},
        {"QPen", QVariant(QString("not read")), "None"},
        {"QVariantList", QVariant(QVariantList{1, 2}), "None"},
        {"NoSuchType", QVariant(5), "None"},
    };
    Script script;
    // Declared after the script so that it ends first: locals are destroyed in reverse order, and
    // the script deletes the session.
    PySession::Use use(script.session());
    for (const ToPyCase& c : cases)
        EXPECT_EQ(reprOf(Py2QtConverter::toPyObject(c.type, c.value.constData())), c.expected) << c.type;

    // The object pointer itself, as a handle; a null one is None.
    Probe probe;
    // Here the object's own address is passed. The way back differs: fromPyObject() stores a
    // QObject*, and its data() points to that pointer.
    PyObject* handle = Py2QtConverter::toPyObject("QObject*", &probe);
    EXPECT_EQ(QObjectHandle::object(handle), &probe);
    Py_DECREF(handle);
    EXPECT_EQ(reprOf(Py2QtConverter::toPyObject("QObject*", nullptr)), "None");
    // Holds for the whole table as well: an exception left pending by one of the conversions above
    // would still be set here.
    EXPECT_FALSE(PyErr_Occurred());
}

// Builds a check that reads the storage as T, so T must be exactly the type stored. That is why
// the table writes equals<short>(-32768): the bare literal would make T an int and read four bytes
// from a two-byte value.
template <class T>
std::function<bool(const void*)> equals(T expected)
{
    return [expected](const void* p) { return *static_cast<const T*>(p) == expected; };
}

struct FromPyCase
{
    const char* type;
    const char* expression;
    std::function<bool(const void*)> check; // empty: not converted
};

TEST(Py2QtConverter, PythonObjectsBecomeQtValuesOfTheRequiredType)
{
    // (256, 0, 0) does convert, but to a colour that Qt calls invalid; an out-of-range component
    // is not a refused conversion.
    const auto invalidColour = [](const void* p) { return !static_cast<const QColor*>(p)->isValid(); };
    const auto opaqueRed = [](const void* p) {
        const QColor& c = *static_cast<const QColor*>(p);
        return c.isValid() && c == QColor(255, 0, 0) && c.alpha() == 255;
    };
    // Compares only the point size, the 12 in the description string, so the result does not hang
    // on which font families are installed.
    const auto anyFont = [](const void* p) { return static_cast<const QFont*>(p)->pointSize() == 12; };
    // Integer cases sit on both sides of a limit: 2**32 - 1 fits "unsigned int", 2**32 is refused
    // for "ulong". Types are matched strictly, so bool refuses 1 and double refuses the integer 1,
    // though int takes True as 1. Some text converts to an empty value instead of being refused:
    // 'noon' gives a null QTime and U+263A gives a zero char. The lowest int is written
    // -2147483647 - 1 because 2147483648 is no int literal, and equals() would deduce a wider
    // type.
    const FromPyCase cases[] = {
        {"bool", "True", equals(true)},
        {"bool", "1", {}},
        {"int", "True", equals(1)},
        {"int", "-2**31", equals(-2147483647 - 1)},
        {"int", "2**31", {}},
        {"long", "-2**31", equals(-2147483647L - 1)},
        {"long", "2**31", {}},
        {"unsigned long", "2**32 - 1", equals(4294967295UL)},
        {"ulong", "2**32", {}},
        {"unsigned int", "2**32 - 1", equals(4294967295u)},
        {"uint", "-1", {}},
        {"long long", "2**63 - 1", equals(9223372036854775807LL)},
        {"qlonglong", "2**63", {}},
        {"unsigned long long", "2**64 - 1", equals(18446744073709551615ULL)},
        {"qulonglong", "-1", {}},
        {"short", "-32768", equals<short>(-32768)},
        {"short", "32768", {}},
        {"unsigned short", "65535", equals<unsigned short>(65535)},
        {"ushort", "65536", {}},
        {"signed char", "-128", equals<signed char>(-128)},
        {"unsigned char", "255", equals<unsigned char>(255)},
        {"uchar", "256", {}},
        {"double", "1.5", equals(1.5)},
        {"float", "0.25", equals(0.25f)},
        {"double", "1", {}},
        {"QString", "'gr\xc3\xbc\xc3\x9f'", equals(QString::fromUtf8("gr\xc3\xbc\xc3\x9f"))},
        {"QString", "5", {}},
        {"QFont", "'DejaVu Sans,12,-1,5,50,0,0,0,0,0'", anyFont},
        {"QFont", "','.join('x' * 18)", {}},
        {"QTime", "'12:34:56'", equals(QTime(12, 34, 56))},
        {"QTime", "'noon'", equals(QTime())},
        {"QDate", "'Mon Dec 14 2026'", equals(QDate(2026, 12, 14))},
        {"QChar", "'\xc3\xa9t\xc3\xa9'", equals(QChar(233))},
        {"QUrl", "'http://host/x'", equals(QUrl("http://host/x"))},
        {"char", "'A'", equals('A')},
        {"char", "'\xe2\x98\xba'", equals('\0')},
        {"int", "'5'", {}},
        {"QSize", "(3, 4)", equals(QSize(3, 4))},
        {"QSize", "(3.0, 4)", {}},
        {"QPoint", "(-1, 2)", equals(QPoint(-1, 2))},
        {"QSizeF", "(1.5, 2.5)", equals(QSizeF(1.5, 2.5))},
        {"QPointF", "(1.5, 2)", {}},
        {"QColor", "(255, 0, 0)", opaqueRed},
        {"QColor", "(256, 0, 0)", invalidColour},
        {"QLine", "(1, 2, 3, 4)", equals(QLine(1, 2, 3, 4))},
        {"QRect", "(10, 20, 30, 40)", equals(QRect(10, 20, 30, 40))},
        {"QRect", "(1, 2, 3)", {}},
        {"QLineF", "(1.0, 2.0, 3.0, 4.0)", equals(QLineF(1, 2, 3, 4))},
        {"QRectF", "(1.0, 2.0, 3.0, 4.5)", equals(QRectF(1, 2, 3, 4.5))},
        {"QPen", "(1, 2)", {}},
        {"int", "[1]", {}},
        {"int", "None", {}},
    };
    Script script;
    PySession::Use use(script.session());
    for (const FromPyCase& c : cases) {
        PyObject* object = evaluate(script.session(), c.expression);
        ASSERT_NE(object, nullptr) << c.expression;
        const Py2QtValue value = Py2QtConverter::fromPyObject(c.type, object);
        // Released before the value is looked at, so the result has to own its data and cannot
        // lean on the Python object.
        Py_DECREF(object);
        if (!c.check) {
            EXPECT_FALSE(value.converted()) << c.type << " from " << c.expression;
            // An unconverted value carries the word "nullptr" as its type name. The loop moves on
            // here because there is no data to check.
            EXPECT_EQ(value.typeName, "nullptr");
            continue;
        }
        // Has to be an ASSERT: the check below dereferences data().
        ASSERT_TRUE(value.converted()) << c.type << " from " << c.expression;
        // The name comes back in the spelling asked for: "ulong" stays "ulong" and does not become
        // "unsigned long".
        EXPECT_EQ(value.typeName, c.type);
        EXPECT_TRUE(c.check(value.data())) << c.type << " from " << c.expression;
    }
    EXPECT_FALSE(PyErr_Occurred());
}

TEST(Py2QtConverter, HandlesPassTheirObjectOnlyWhileItLives)
{
    Script script;
    PySession::Use use(script.session());
    auto probe = std::make_unique<Probe>();
    PyObject* handle = QObjectHandle::make(probe.get());
    Py2QtValue value = Py2QtConverter::fromPyObject("QObject*", handle);
    ASSERT_TRUE(value.converted());
    // data() is the address of the stored pointer, the form Qt expects for a QObject* argument,
    // hence the extra dereference.
    EXPECT_EQ(*static_cast<QObject**>(value.data()), probe.get());
    // The handle's object must be of the class asked for; a Probe is a QObject but no QWidget.
    EXPECT_FALSE(Py2QtConverter::fromPyObject("QWidget*", handle).converted());
    // The Python handle outlives its object from here on. It must then yield null and refuse to
    // convert, not give out the old address.
    probe.reset();
    EXPECT_FALSE(Py2QtConverter::fromPyObject("QObject*", handle).converted());
    EXPECT_EQ(QObjectHandle::object(handle), nullptr);
    Py_DECREF(handle);
}

TEST(Py2QtConverter, ArgumentTuplesAreCheckedAgainstTheMethod)
{
    struct Case
    {
        const char* args;
        const char* error; // the last line written on the script's stderr; empty: usable
    };
    // The checks run from the outside in: a tuple at all, then at most ten items, then the
    // method's own count, then each type. Arguments are counted from 0 in the type message, so the
    // 'x' in (1, 'x') is argument 1. An int out of range, as 2**40 is, is reported as a type error
    // too. True passes as 1.
    const Case cases[] = {
        {"5", "SyntaxError: object must be a tuple"},
        {"tuple(range(11))", "SyntaxError: parameter count 11 out of range 10"},
        {"(1,)", "SyntaxError: wrong number of parameter 1 instead 2"},
        {"(1, 'x')", "TypeError: for argument 1, required is int"},
        {"(1, 2**40)", "TypeError: for argument 1, required is int"},
        {"(True, 10)", ""},
    };
    Probe probe;
    // indexOfMethod() finds only the normalized signature, without spaces or parameter names.
    const QMetaMethod add = probe.metaObject()->method(probe.metaObject()->indexOfMethod("add(int,int)"));
    Script script;
    for (const Case& c : cases) {
        std::string err;
        {
            PySession::Use use(script.session());
            PyObject* args = evaluate(script.session(), c.args);
            Py2QtConverter converter(add, args);
            bool ok = !*c.error;
            const auto a = converter.QArguments(ok);
            EXPECT_EQ(ok, !*c.error) << c.args;
            // A refusal is written to the script's standard error and must not stay pending as a
            // Python exception.
            EXPECT_FALSE(PyErr_Occurred());
            if (ok) {
                // QMetaMethod::invoke takes up to ten arguments, so all ten slots are passed
                // though add() uses two. The direct connection runs add() before invoke returns,
                // while the argument storage is still alive.
                EXPECT_TRUE(add.invoke(&probe, Qt::DirectConnection, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                       a[7], a[8], a[9]));
            }
            Py_DECREF(args);
        }
        // err() enters the session by itself, so the block above closes its own Use first. It also
        // empties the text, which keeps the cases apart.
        err = script.err();
        if (*c.error)
            EXPECT_NE(err.find(std::string(c.error) + "\n"), std::string::npos) << c.args << ": " << err;
        else
            EXPECT_EQ(err, "");
    }
    // Only the usable tuple is invoked, so the list holds its two values and nothing from the
    // refused ones.
    EXPECT_EQ(probe.received, (QList<int>{1, 10}));
}

TEST(Py2QtConverter, ReturnStorageIsNamedForTheConversionBack)
{
    struct Case
    {
        const char* method;
        const char* name; // empty: no storage
    };
    // The expected names are those toPyObject() will be asked for: big() is declared uint but
    // gives "unsigned int", and the pointer is spelled with a space. add() returns void and so has
    // no storage.
    const Case cases[] = {
        {"twice(int)", "int"},          {"big()", "unsigned int"}, {"huge()", "long long"},
        {"hello(QString)", "QString"},  {"self()", "QObject *"},   {"add(int,int)", ""},
    };
    Probe probe;
    Script script;
    PySession::Use use(script.session());
    for (const Case& c : cases) {
        const QMetaMethod m = probe.metaObject()->method(probe.metaObject()->indexOfMethod(c.method));
        ASSERT_TRUE(m.isValid()) << c.method;
        // Only the method matters for the return storage, so no argument tuple is given. The
        // converter is a temporary that is gone after this statement, so the returned value must
        // stand on its own.
        const Py2QtValue ret = Py2QtConverter(m, nullptr).QReturnArg();
        EXPECT_EQ(ret.converted(), *c.name != '\0') << c.method;
        if (ret.converted()) {
            EXPECT_EQ(ret.typeName, c.name);
        }
    }
}

} // namespace
