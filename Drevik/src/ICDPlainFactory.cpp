/*
 * Builds message fields of one concrete class per method and hands each back as an
 * ICDGenericMessageField pointer, so callers need not name the concrete class. The methods share
 * no state and may be called in any order; each allocates with new and keeps no record of the
 * result, so the returned pointer is the only handle the factory gives out. Start, width and
 * limits go to the constructors as received, with no check here. For numbers, the method chosen
 * fixes the template type, which the encoding code later tests with dynamic_cast.
 */
#include "ICDPlainFactory.h"

#include "ICDBooleanMessageField.h"
#include "ICDEnumMessageField.h"
#include "ICDNumericMessageField.h"
#include "ICDStringMessageField.h"

// The map is taken by non-const reference, so the caller needs a named, modifiable map; a
// temporary will not bind.
ICDGenericMessageField* ICDPlainFactory::new_ICDEnumMessageField(unsigned int start, unsigned int width,
                                                                 std::string name,
                                                                 std::map<std::string, unsigned int>& values,
                                                                 bool readOnly)
{
    // The name is already this call's own copy, so moving it on spares a second copy and leaves
    // the caller's string untouched.
    return new ICDEnumMessageField(start, width, std::move(name), values, readOnly);
}

// Takes no width, unlike the other field kinds, so the constructor receives only the start.
ICDGenericMessageField* ICDPlainFactory::new_ICDBooleanMessageField(unsigned int start, std::string name,
                                                                    bool readOnly)
{
    return new ICDBooleanMessageField(start, std::move(name), readOnly);
}

ICDGenericMessageField* ICDPlainFactory::new_ICDStringMessageField(unsigned int start, unsigned int width,
                                                                   std::string name, bool readOnly)
{
    return new ICDStringMessageField(start, width, std::move(name), readOnly);
}

ICDGenericMessageField* ICDPlainFactory::new_ICDIntegerMessageField(unsigned int start, unsigned int width,
                                                  std::string name, int min, int max, int weight,
                                                  int offset, bool readOnly)
{
    // Minimum, maximum, weight and offset share one type, so two of them swapped would still
    // compile; keep this order in every numeric method.
    return new ICDNumericMessageField<int>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Negative arguments convert silently before the call: -1 as the minimum arrives as 4294967295
// where unsigned int has 32 bits.
ICDGenericMessageField* ICDPlainFactory::new_ICDUnsignedIntegerMessageField(unsigned int start, unsigned int width,
                                                  std::string name, unsigned int min, unsigned int max, unsigned int weight,
                                                  unsigned int offset, bool readOnly)
{
    return new ICDNumericMessageField<unsigned int>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// The type also limits later swap encodings: a 16-bit field is 2 bytes, so "swapword" fits one
// block, while "swapdword" is refused because 2 is not a multiple of 4.
ICDGenericMessageField* ICDPlainFactory::new_ICDShortMessageField(unsigned int start, unsigned int width,
                                                  std::string name, short min, short max, short weight,
                                                  short offset, bool readOnly)
{
    return new ICDNumericMessageField<short>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Larger integers wrap on the way in: 65536 arrives as 0 where short has 16 bits.
ICDGenericMessageField* ICDPlainFactory::new_ICDUnsignedShortMessageField(unsigned int start, unsigned int width,
                                                  std::string name, unsigned short min, unsigned short max, unsigned short weight,
                                                  unsigned short offset, bool readOnly)
{
    return new ICDNumericMessageField<unsigned short>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// The size of long depends on the platform, 32 bits on Windows and 64 on 64-bit Linux, so the
// range it can hold does too.
ICDGenericMessageField* ICDPlainFactory::new_ICDLongMessageField(unsigned int start, unsigned int width,
                                                  std::string name, long min, long max, long weight,
                                                  long offset, bool readOnly)
{
    return new ICDNumericMessageField<long>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

ICDGenericMessageField* ICDPlainFactory::new_ICDUnsignedLongMessageField(unsigned int start, unsigned int width,
                                                  std::string name, unsigned long min, unsigned long max, unsigned long weight,
                                                  unsigned long offset, bool readOnly)
{
    return new ICDNumericMessageField<unsigned long>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Stays a separate kind from long even where both have 64 bits, since a dynamic_cast to one
// template instance does not match the other.
ICDGenericMessageField* ICDPlainFactory::new_ICDLongLongMessageField(unsigned int start, unsigned int width,
                                                  std::string name, long long min, long long max, long long weight,
                                                  long long offset, bool readOnly)
{
    return new ICDNumericMessageField<long long>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

ICDGenericMessageField* ICDPlainFactory::new_ICDUnsignedLongLongMessageField(unsigned int start, unsigned int width,
                                                  std::string name, unsigned long long min, unsigned long long max, unsigned long long weight,
                                                  unsigned long long offset, bool readOnly)
{
    return new ICDNumericMessageField<unsigned long long>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// Width is not checked here, but the "real" encoding later accepts a float field only at 32 bits.
ICDGenericMessageField* ICDPlainFactory::new_ICDFloatMessageField(unsigned int start, unsigned int width,
                                                  std::string name, float min, float max, float weight,
                                                  float offset, bool readOnly)
{
    return new ICDNumericMessageField<float>(start, width, std::move(name), min, max, weight, offset, readOnly);
}

// The matching width for the "real" encoding is 64 bits; with 32 it is refused and false is
// returned.
ICDGenericMessageField* ICDPlainFactory::new_ICDDoubleMessageField(unsigned int start, unsigned int width,
                                                  std::string name, double min, double max, double weight,
                                                  double offset, bool readOnly)
{
    return new ICDNumericMessageField<double>(start, width, std::move(name), min, max, weight, offset, readOnly);
}
