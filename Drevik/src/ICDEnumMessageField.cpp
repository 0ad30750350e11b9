/*
 * Holds a field whose value is one entry, a name with its number, out of a table that can grow
 * while the program runs. Sets and receptions both end by pointing _current_entry into _entries; a
 * number without an entry gets one named by its decimal text. _field_lock guards the table and
 * that pointer, and is released before transcoders run, bits are packed or events go out. Sets
 * send a change event through finishSet, while unpack only marks the change for the refresh.
 */
#include "ICDEnumMessageField.h"

#include <iostream>
#include <mutex>

#include "ICDEvents.h"
#include "icdnumbertext.h"
#include "icdtranscoder.h"

namespace {

// A number of an entry, read as every numeric field reads a text: the whole
// text in decimal (blanks around it, a fraction taken toward zero, an
// exponent) or 0x hexadecimal; a negative number, or one beyond 32 bits, is
// none.
bool parseUnsigned32(const std::string& text, unsigned int* out)
{
    return icd_parse_number(text, false, out);
}

}  // namespace

ICDEnumMessageField::ICDEnumMessageField(unsigned int start, unsigned int width, std::string name,
                                         std::map<std::string, unsigned int>& values, bool readOnly)
    : ICDGenericMessageField(start, width, std::move(name), readOnly),
      _entries(values),
      _declared_entries(values)
{
    deliversLikeItsBases(typeid(ICDEnumMessageField));
    shownChangesMarked(typeid(ICDEnumMessageField));
    _data_type = ICD_DATATYPE__UINT;
    for (const auto& entry : _entries)
        if (entry.second > _range_max) _range_max = entry.second;
    // The greatest number the bits hold: 15 for 4 bits, 0 for no bits. From 32 bits on it stays at
    // the top of unsigned int, which also avoids a shift by 64 or more.
    _bound_max = width >= 32 ? 0xFFFFFFFFu : static_cast<unsigned int>((1ull << width) - 1);
    _supported_ui_mask |= MASK_ENTRY | MASK_KNOB | MASK_SLIDER | MASK_COMBOBOX | MASK_LISTBOX |
                          MASK_CHECKBTNS | MASK_RADIOBTNS | MASK_PUSHBTNS;
    // The field starts at the first entry in the table's own order, which need not be the one with
    // the lowest number.
    if (!_entries.empty()) _current_entry = &*_entries.begin();
}

ICDEnumMessageField::~ICDEnumMessageField() = default;

// Callers hold _field_lock. When two names share a number, the first in table order is returned,
// so a name set by text may come back as the other one after a reception.
const ICDEnumMessageField::Entry* ICDEnumMessageField::entryOfNumber(unsigned int number) const
{
    for (const auto& entry : _entries)
        if (entry.second == number) return &entry;
    return nullptr;
}

bool ICDEnumMessageField::append(unsigned int number)
{
    // Beyond the bits nothing is added and the current entry stays, yet the call counts as
    // accepted. assignNumber gets here with such a number only for a field of no bits, which takes
    // any number.
    if (number > _bound_max)
        return true;
    auto inserted = _entries.emplace(std::to_string(number), number);
    // An existing entry of that name becomes current as it is.
    _current_entry = &*inserted.first;
    return true;
}

// Callers hold _field_lock. With entries A=1 and B=2 in 4 bits, 2 selects B, 7 adds an entry "7",
// and 20 is refused because it is above 15.
bool ICDEnumMessageField::assignNumber(unsigned int number)
{
    if (const Entry* entry = entryOfNumber(number)) {
        _current_entry = entry;
        return true;
    }
    if (number > _bound_max && getLength() != 0)
        return false;
    return append(number);
}

// Must be called after _field_lock is released: get() takes the same lock, and a std::mutex locked
// twice by one thread is undefined behaviour. While _first_set holds, an accepted set sends the
// event even if the text is the same as before.
void ICDEnumMessageField::finishSet(bool accepted, const std::string& oldValue)
{
    // Marked whatever the comparison says: the text before was read without
    // the lock, so another thread's set may lie between it and this one.
    if (accepted)
        noteShownChange();
    if (accepted && (_first_set.load() || get() != oldValue))
        sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    _first_set.store(false);
}

bool ICDEnumMessageField::set(std::string text)
{
    // Being reserved is no reason to refuse here, unlike in the numeric overload:
    // ICDFieldReader::applyReservation calls setReservationTo and then gives the field its value
    // through this one.
    if (isReadOnly() || text.empty())
        return false;
    const std::string oldValue = get();
    bool accepted = false;
    {
        std::lock_guard<std::mutex> guard(_field_lock);
        // Names go before numbers, so an entry named "2" is chosen by the text "2" whatever number
        // it carries.
        auto named = _entries.find(text);
        unsigned int number = 0;
        if (named != _entries.end()) {
            _current_entry = &*named;
            accepted = true;
        } else if (parseUnsigned32(text, &number)) {
            accepted = assignNumber(number);
        }
        if (!accepted)
            std::cerr << text << " is not a valid number (out in bound or not digit)" << std::endl;
    }
    finishSet(accepted, oldValue);
    return accepted;
}

bool ICDEnumMessageField::set(unsigned int number)
{
    if (isReserved() || isReadOnly())
        return false;
    const std::string oldValue = get();
    bool accepted;
    {
        std::lock_guard<std::mutex> guard(_field_lock);
        accepted = assignNumber(number);
    }
    finishSet(accepted, oldValue);
    return accepted;
}

bool ICDEnumMessageField::getAsUInt(unsigned int* out)
{
    std::lock_guard<std::mutex> guard(_field_lock);
    if (_current_entry == nullptr || out == nullptr)
        return false;
    *out = _current_entry->second;
    return true;
}

std::vector<std::string> ICDEnumMessageField::getAll()
{
    std::vector<std::string> names;
    // Only the declared table is listed; entries that append adds go to _entries and do not show
    // up here.
    for (const auto& entry : _declared_entries) names.push_back(entry.first);
    return names;
}

std::string ICDEnumMessageField::getEncoderName()
{
    ICDGenericTranscoder<unsigned int>* transcoder = _transcoder.get();
    return transcoder ? transcoder->getName() : std::string();
}

std::string ICDEnumMessageField::get()
{
    std::lock_guard<std::mutex> guard(_field_lock);
    return _current_entry ? _current_entry->first : std::string("<unknown>");
}

bool ICDEnumMessageField::isInRange()
{
    std::lock_guard<std::mutex> guard(_field_lock);
    // append does not raise _range_max, so a received number can be current and still be out of
    // range.
    return _current_entry != nullptr && _current_entry->second >= _range_min &&
           _current_entry->second <= _range_max;
}

bool ICDEnumMessageField::setEncodingFrom(ICDGenericTranscoder<unsigned int>* transcoder)
{
    _transcoder.replace(transcoder);
    return true;
}

bool ICDEnumMessageField::pack(ICDRawData* target)
{
    unsigned int number = 0;
    {
        std::lock_guard<std::mutex> guard(_field_lock);
        // Without a current entry the field sends 0. The number is copied so that the lock is not
        // held while the transcoder works.
        if (_current_entry) number = _current_entry->second;
    }
    unsigned long long raw = number;
    unsigned long long encoded = 0;
    ICDGenericTranscoder<unsigned int>* transcoder = _transcoder.get();
    // If the transcoder refuses the number, the plain number is packed instead.
    if (transcoder && transcoder->encode(number, &encoded)) {
        // A transcoded number the bits cannot carry is refused, not cut.
        if (!rawCarriedOrTold(encoded)) return false;
        raw = encoded;
    }
    return packUnsigned(raw, target);
}

// Stores a received value without looking at read-only or reserved, which bind only the sets, and
// reports whether the current entry changed. Marking the change is left to the caller.
ICDEnumMessageField::Decoded ICDEnumMessageField::decode(ICDRawData source)
{
    unsigned long long raw = 0;
    if (!unpackUnsigned(source, &raw))
        return Decoded::of(false, false);
    unsigned int number = static_cast<unsigned int>(raw);
    unsigned int decoded = 0;
    ICDGenericTranscoder<unsigned int>* transcoder = _transcoder.get();
    // A raw number above 32 bits is acceptable when the transcoder decodes it, since the decoded
    // number is then the one that counts.
    if (transcoder && transcoder->decode(raw, &decoded))
        number = decoded;
    else if (raw > 0xFFFFFFFFull)
        return Decoded::of(false, false);  // no entry's number: refused, not cut to 32 bits
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(_field_lock);
        const Entry* before = _current_entry;
        if (const Entry* entry = entryOfNumber(number))
            _current_entry = entry;
        else
            append(number);
        // Comparing pointers is enough: an unknown number gets its entry on first reception, and
        // receiving it again finds that same entry, so it reads as unchanged.
        changed = _current_entry != before;
    }
    // The first successful reception counts as a change even when it brings the value the field
    // already had.
    if (_never_unpacked.load(std::memory_order_relaxed)) {
        _never_unpacked.store(false);
        changed = true;
    }
    return Decoded::of(true, changed);
}

// Only a change is marked for the refresh, after it is stored.
bool ICDEnumMessageField::unpack(ICDRawData source)
{
    const Decoded result = decode(source);
    if (result.changed())
        noteShownChange();
    return result.ok();
}
