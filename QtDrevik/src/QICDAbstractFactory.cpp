/*
 * Builds the QICD message and field objects but returns them as ICDMessage and
 * ICDGenericMessageField pointers, so a caller needs none of the concrete classes. Each method
 * makes one object with new, moves the name into it and keeps no pointer to it here. The numeric
 * methods differ in the type T they give to QICDNumericMessageField. That choice has a lasting
 * effect: QICDFieldValueProbe later picks a field's operations by its exact class, T included.
 */
#include "QICDAbstractFactory.h"

#include "QICDBooleanMessageField.h"
#include "QICDEnumMessageField.h"
#include "QICDMessage.h"
#include "QICDNumericMessageField.h"
#include "QICDStringMessageField.h"

// The last two parameters are both bool, so a caller that swaps periodic and isRequest still
// compiles; the order has to match the QICDMessage constructor.
ICDMessage* QICDAbstractFactory::new_ICDMessage(unsigned int id, std::string name, unsigned long long bits,
                                                bool periodic, bool isRequest)
{
    return new QICDMessage(id, std::move(name), bits, periodic, isRequest);
}

// The map is taken by non-const reference, so the caller must pass a named map; a temporary does
// not bind to it.
ICDGenericMessageField* QICDAbstractFactory::new_ICDEnumMessageField(unsigned int start, unsigned int width,
                                                                 std::string name,
                                                                 std::map<std::string, unsigned int>& values,
                                                                 bool readOnly)
{
    return new QICDEnumMessageField(start, width, std::move(name), values, readOnly);
}

// Takes neither a width nor a value map, unlike the enum method: the field class has to settle
// both by itself.
ICDGenericMessageField* QICDAbstractFactory::new_ICDBooleanMessageField(unsigned int start, std::string name,
                                                                    bool readOnly)
{
    return new QICDBooleanMessageField(start, std::move(name), readOnly);
}

// A string field gets only its place and width; no limits, weight or offset apply to it.
ICDGenericMessageField* QICDAbstractFactory::new_ICDStringMessageField(unsigned int start, unsigned int width,
                                                                   std::string name, bool readOnly)
{
    return new QICDStringMessageField(start, width, std::move(name), readOnly);
}

// The four numbers min, max, weight and offset share one type, so a wrong order compiles; keep it
// the same here and in the constructor call.
ICDGenericMessageField* QICDAbstractFactory::new_ICDIntegerMessageField(unsigned int start, unsigned int width,
                                                  std::string name, int min, int max, int weight,
                                                  int offset, bool readOnly)
{
    return new QICDNumericMessageField<int>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// A negative argument wraps before it arrives: with a 32-bit unsigned int, a min of -1 is received
// as 4294967295.
ICDGenericMessageField* QICDAbstractFactory::new_ICDUnsignedIntegerMessageField(unsigned int start, unsigned int width,
                                                  std::string name, unsigned int min, unsigned int max, unsigned int weight,
                                                  unsigned int offset, bool readOnly)
{
    return new QICDNumericMessageField<unsigned int>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Arguments are narrowed to short at the call, so with 16 bits a max of 40000 arrives as -25536.
ICDGenericMessageField* QICDAbstractFactory::new_ICDShortMessageField(unsigned int start, unsigned int width,
                                                  std::string name, short min, short max, short weight,
                                                  short offset, bool readOnly)
{
    return new QICDNumericMessageField<short>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// The offset is unsigned as well, so a negative one cannot be expressed: with 16 bits, -1 arrives
// as 65535.
ICDGenericMessageField* QICDAbstractFactory::new_ICDUnsignedShortMessageField(unsigned int start, unsigned int width,
                                                  std::string name, unsigned short min, unsigned short max, unsigned short weight,
                                                  unsigned short offset, bool readOnly)
{
    return new QICDNumericMessageField<unsigned short>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// The size of long depends on the platform, 64 bits on 64-bit Linux and 32 on Windows, so the
// limits a caller can pass depend on it too.
ICDGenericMessageField* QICDAbstractFactory::new_ICDLongMessageField(unsigned int start, unsigned int width,
                                                  std::string name, long min, long max, long weight,
                                                  long offset, bool readOnly)
{
    return new QICDNumericMessageField<long>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Stays a type of its own even where unsigned long and unsigned long long are equally wide; the
// two give different field classes.
ICDGenericMessageField* QICDAbstractFactory::new_ICDUnsignedLongMessageField(unsigned int start, unsigned int width,
                                                  std::string name, unsigned long min, unsigned long max, unsigned long weight,
                                                  unsigned long offset, bool readOnly)
{
    return new QICDNumericMessageField<unsigned long>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Limits stay integers all the way, so values beyond 2^53 reach the field without the rounding a
// double would bring.
ICDGenericMessageField* QICDAbstractFactory::new_ICDLongLongMessageField(unsigned int start, unsigned int width,
                                                  std::string name, long long min, long long max, long long weight,
                                                  long long offset, bool readOnly)
{
    return new QICDNumericMessageField<long long>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// When such a field's values pass 2^53, the form writer gives it a line edit, as a double spin box
// could not hold them exactly.
ICDGenericMessageField* QICDAbstractFactory::new_ICDUnsignedLongLongMessageField(unsigned int start, unsigned int width,
                                                  std::string name, unsigned long long min, unsigned long long max, unsigned long long weight,
                                                  unsigned long long offset, bool readOnly)
{
    return new QICDNumericMessageField<unsigned long long>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Limits and weight are rounded to float before the field sees them: 16777217 arrives as 16777216.
ICDGenericMessageField* QICDAbstractFactory::new_ICDFloatMessageField(unsigned int start, unsigned int width,
                                                  std::string name, float min, float max, float weight,
                                                  float offset, bool readOnly)
{
    return new QICDNumericMessageField<float>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Whole numbers are exact only up to 2^53, so a limit of 9007199254740993 arrives as
// 9007199254740992.
ICDGenericMessageField* QICDAbstractFactory::new_ICDDoubleMessageField(unsigned int start, unsigned int width,
                                                  std::string name, double min, double max, double weight,
                                                  double offset, bool readOnly)
{
    return new QICDNumericMessageField<double>(start, width, std::move(name), min, max, weight, offset, readOnly);
}
