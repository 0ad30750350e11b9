/*
 * Keeps a text value in step with its fixed-width bytes in a bus message. set() stores the text,
 * pack() encodes a copy of it and pads it with zeros, and unpack() goes through decode(), which
 * stores what arrived and reports whether it changed. _field_lock guards the stored text and is
 * let go before encoding or sending an event.
 */
#include "ICDStringMessageField.h"

#include "ICDFailureReason.h"

#include <iostream>
#include <string>

#include <mutex>
#include <vector>

#include "ICDEvents.h"
#include "icdtranscoder.h"

// The byte capacity rounds down: a width of 20 bits gives a _buffer_size of 2.
ICDStringMessageField::ICDStringMessageField(unsigned int start, unsigned int width, std::string name,
                                             bool readOnly)
    : ICDGenericMessageField(start, width, std::move(name), readOnly),
      _transcoder(new ICDDefaultStringTranscoder("DeafultStringTranscoder")),
      _buffer_size(width / 8)
{
    _data_type = ICD_DATATYPE__STRING;
    _supported_ui_mask |= MASK_ENTRY | MASK_TEXTAREA;
    deliversLikeItsBases(typeid(ICDStringMessageField));
    shownChangesMarked(typeid(ICDStringMessageField));
}

ICDStringMessageField::~ICDStringMessageField() = default;

namespace {

// A text ends at its first NUL: what follows is padding on the bus, and a
// receiver reads no further.
void endAtFirstNul(std::string* text)
{
    const std::size_t nul = text->find('\0');
    if (nul != std::string::npos)
        text->resize(nul);
}

}  // namespace

bool ICDStringMessageField::set(std::string text)
{
    endAtFirstNul(&text);
    std::string oldValue;
    {
        std::lock_guard<std::mutex> guard(_field_lock);
        // With a capacity of 2, "abc" is refused and the old text stays. A field whose getLength()
        // is 0 takes text of any size here.
        if (getLength() != 0 && text.size() > _buffer_size)
            return false;
        oldValue.swap(_string_value);
        _string_value = text;
    }
    // Sent after the lock is released: a consumer that calls get() on this thread would otherwise
    // block on the same non-recursive mutex. Storing an equal text succeeds without an event.
    if (oldValue != text)
        sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    return true;
}

std::string ICDStringMessageField::get()
{
    std::lock_guard<std::mutex> guard(_field_lock);
    return _string_value;
}

std::string ICDStringMessageField::getEncoderName()
{
    ICDStringTranscoder* transcoder = _transcoder.get();
    return transcoder ? transcoder->getName() : std::string();
}

bool ICDStringMessageField::setEncodingFrom(ICDStringTranscoder* transcoder)
{
    _transcoder.replace(transcoder);
    return true;
}

bool ICDStringMessageField::pack(ICDRawData* target)
{
    ICDStringTranscoder* transcoder = _transcoder.get();
    if (!transcoder || target == nullptr || target->length < _num_of_bytes)
        return false;
    std::string encoded;
    // get() hands over a copy, so set() on another thread is not held up while the encoding runs.
    if (!transcoder->encode(get(), &encoded))
        return false;
    // Checked again because set() measured the text before encoding, and the encoded form may be
    // longer.
    if (encoded.size() > _buffer_size) {
        // Said to the message that packs the field, which tells it whole.
        const std::string reason = "its encoded text of " + std::to_string(encoded.size()) +
                                   " bytes does not fit its " + std::to_string(_buffer_size) + " bytes";
        ICDFailureReason::give(ICDFailureReason::listened() ? reason : "field '" + getName() + "': " + reason);
        return false;
    }
    // Zero padding behind shorter texts; one spare byte so the buffer is
    // never empty, even for a field narrower than a byte.
    std::vector<unsigned char> buffer(_buffer_size + 1, 0);
    std::copy(encoded.begin(), encoded.end(), buffer.begin());
    return packAsCharArray(buffer.data(), target, _buffer_size);
}

ICDStringMessageField::Decoded ICDStringMessageField::decode(ICDRawData source)
{
    ICDStringTranscoder* transcoder = _transcoder.get();
    if (!transcoder || source.length < _num_of_bytes)
        return Decoded::of(false, false);
    std::vector<unsigned char> buffer(_buffer_size + 1, 0);
    if (!unpackAsCharArray(source, buffer.data(), _buffer_size))
        return Decoded::of(false, false);
    std::string decoded;
    // The transcoder receives the full _buffer_size bytes, padding included; the text is cut at
    // its first NUL only after decoding.
    const bool ok = transcoder->decode(
        std::string(reinterpret_cast<const char*>(buffer.data()), _buffer_size), &decoded);
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(_field_lock);
        // A failed decode empties the stored text instead of leaving the previous one, so the
        // result can be "not ok" and "changed" at once.
        if (!ok) decoded.clear();
        endAtFirstNul(&decoded);
        if (decoded != _string_value) {
            _string_value.swap(decoded);
            changed = true;
        }
    }
    // The first successful decode counts as a change even when the text equals the stored one. A
    // failed decode leaves the flag set for a later one.
    if (ok && _never_unpacked.load(std::memory_order_relaxed)) {
        _never_unpacked.store(false);
        changed = true;
    }
    return Decoded::of(ok, changed);
}

// Only a change is marked for the refresh, after it is stored.
bool ICDStringMessageField::unpack(ICDRawData source)
{
    const Decoded result = decode(source);
    if (result.changed()) noteShownChange();
    return result.ok();
}
