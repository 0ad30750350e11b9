/*
 * Holds what message fields share whatever their value type: bit placement, display and type
 * words, and fallback ranges and decoding. A message asks overlaps() before it takes a field in;
 * on reception, the result of decode() tells it whether to mark itself for the next refresh.
 */
#include "ICDGenericMessageField.h"

#include "ICDFailureReason.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <sstream>

ICDGenericMessageField::ICDGenericMessageField(unsigned int start, unsigned int width, std::string name,
                                               bool readOnly)
    : ICDNamedItem(name),
      ICDUiGenericMessageField(readOnly),
      ICDRawMessageField(start, width),
      _end_bit(start + width)
{
}

ICDGenericMessageField::~ICDGenericMessageField() = default;

bool ICDGenericMessageField::setPreferredUiRapresentation(std::string word)
{
    _preferred_ui_representation = icdFieldDisplayOfWord(word);
    return true;
}

double ICDGenericMessageField::getRangeMin() { return std::numeric_limits<double>::max(); }
double ICDGenericMessageField::getRangeMax() { return std::numeric_limits<double>::min(); }
double ICDGenericMessageField::getBoundMin() { return std::numeric_limits<double>::max(); }
double ICDGenericMessageField::getBoundMax() { return std::numeric_limits<double>::min(); }

bool ICDGenericMessageField::overlaps(ICDGenericMessageField* other)
{
    if (other == nullptr)
        return false;
    // Ends in 64 bits: the 32-bit end bit wraps for a start near 2^32.
    const unsigned long long start = getStart();
    const unsigned long long end = start + getLength();
    const unsigned long long otherStart = other->getStart();
    const unsigned long long otherEnd = otherStart + other->getLength();
    // Ranges that only touch do not overlap: bits 0 to 7 end at 8, and 8 > 8 is false for a field
    // starting at 8.
    if (start < otherStart)
        return end > otherStart;
    return std::min(end, otherEnd) > start;
}

void ICDGenericMessageField::setType(std::string word)
{
    // Looked up first, since the move below leaves word without a reliable value.
    _data_type = icdDataTypeOfWord(word);
    _type_word = std::move(word);
}

ICDGenericMessageField::Decoded ICDGenericMessageField::decode(ICDRawData source)
{
    // The old value is not compared, so the decoding is passed on as a change.
    return Decoded::of(unpack(source), true);
}

bool ICDGenericMessageField::tellUncarriedRaw(unsigned long long raw)
{
    // Said to the message that packs the field, which tells it whole.
    std::ostringstream reason;
    reason << "raw value 0x" << std::hex << raw << std::dec << " does not fit its " << getLength() << " bits";
    // Without a listener no message adds the field's name, so it goes in front here. For 300 in 8
    // bits the reason reads "raw value 0x12c does not fit its 8 bits".
    ICDFailureReason::give(ICDFailureReason::listened() ? reason.str() : "field '" + getName() + "': " + reason.str());
    return false;
}
