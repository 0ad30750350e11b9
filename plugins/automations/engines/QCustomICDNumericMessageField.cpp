#include "QCustomICDNumericMessageField.h"

#include <iostream>
#include <type_traits>

#include "ICDEvents.h"
#include "VirtualICDRawMessageField.h"

namespace {

// The field's value read as its own type T.
template <class T>
bool readAs(ICDGenericMessageField* field, T* out)
{
    if constexpr (std::is_same_v<T, double>) return field->getAsDouble(out);
    if constexpr (std::is_same_v<T, short>) return field->getAsShort(out);
    if constexpr (std::is_same_v<T, unsigned short>) return field->getAsUShort(out);
    if constexpr (std::is_same_v<T, int>) return field->getAsInt(out);
    if constexpr (std::is_same_v<T, unsigned int>) return field->getAsUInt(out);
    if constexpr (std::is_same_v<T, long>) return field->getAsLong(out);
    if constexpr (std::is_same_v<T, unsigned long>) return field->getAsULong(out);
    if constexpr (std::is_same_v<T, long long>) return field->getAsLongLong(out);
    if constexpr (std::is_same_v<T, unsigned long long>) return field->getAsULongLong(out);
    return false;
}

unsigned long long lowBits(unsigned long long value, unsigned long long width)
{
    return width >= 64 ? value : value & ((1ULL << width) - 1);
}

}  // namespace

template <class T>
QCustomICDNumericMessageField<T>::QCustomICDNumericMessageField(Inputs inputs, std::string name, T rangeMin,
                                                                T rangeMax, T weight, T offset, bool readOnly)
    : ICDNumericMessageField<T>(0, 0, std::move(name), rangeMin, rangeMax, weight, offset, readOnly),
      _inputs(std::move(inputs))
{
    this->deliversLikeItsBases(typeid(QCustomICDNumericMessageField<T>));
    for (ICDGenericMessageField* input : _inputs)
        _total += input->getLength();
    this->sendICDEvent(ICD_EVENT_UPDATEUI);
    _buffer.assign((_total + 7) / 8, 0);
    _raw.data = _buffer.data();
    _raw.length = _buffer.size();
    _raw.tag = static_cast<std::uint32_t>(_total);
    _internal = std::make_unique<ICDNumericMessageField<T>>(0, static_cast<unsigned int>(_total), "internal",
                                                            rangeMin, rangeMax, weight, offset, readOnly);
}

template <class T>
QCustomICDNumericMessageField<T>::~QCustomICDNumericMessageField()
{
    _internal.reset();
    this->sendICDEvent(ICD_EVENT_UPDATEUI);
}

// Read as the inner field reads a text: a floating value takes the joined
// bits' step nearest the text itself.
template <class T>
bool QCustomICDNumericMessageField<T>::set(std::string text)
{
    T value{};
    if (_internal->valueOfText(text, &value))
        return setCarried(value, &text);
    // A number beyond what T holds lies beyond the joined bits too.
    IcdNumberText number;
    if (carriesValues() && icd_read_number_text(text, false, &number))
        tellRefused(text);
    return false;
}

// Without inputs (or wider than a number) nothing carries the value: it is
// kept as given, as a field of no bits keeps it.
template <class T>
bool QCustomICDNumericMessageField<T>::setCarried(T value, const std::string* text)
{
    if (!carriesValues())
        return ICDNumericMessageField<T>::set(value);
    T held{};
    if (!_internal->carriedValueOf(value, &held)) {
        if (text != nullptr)
            tellRefused(*text);
        return false;
    }
    return ICDNumericMessageField<T>::set(held);
}

// The core's line for a value out of bounds, with what the junction holds.
template <class T>
void QCustomICDNumericMessageField<T>::tellRefused(const std::string& text)
{
    std::cerr << ("::set " + this->getName() + " " + text + " not in bound: junction '" + this->getName() +
                  "' holds " + endText(getBoundMin()) + " to " + endText(getBoundMax()) + "\n")
              << std::flush;
}

// An end of the joined bits as the field shows it (brought back into T: an
// unsigned 64-bit top does not survive a double).
template <class T>
std::string QCustomICDNumericMessageField<T>::endText(double end)
{
    return _internal->textOfValue(icd_numeric_detail::boundFrom<T>(static_cast<long double>(end)));
}

template <class T>
bool QCustomICDNumericMessageField<T>::readValue(T* out)
{
    return readAs(static_cast<ICDGenericMessageField*>(this), out);
}

// The scratch bytes as one number, least significant byte first.
template <class T>
unsigned long long QCustomICDNumericMessageField<T>::readScratch() const
{
    unsigned long long value = 0;
    for (std::size_t i = 0; i < _buffer.size() && i < 8; ++i)
        value |= static_cast<unsigned long long>(_buffer[i]) << (8 * i);
    return value;
}

template <class T>
void QCustomICDNumericMessageField<T>::writeScratch(unsigned long long value)
{
    for (std::size_t i = 0; i < _buffer.size(); ++i)
        _buffer[i] = i < 8 ? static_cast<unsigned char>(value >> (8 * i)) : 0;
}

template <class T>
bool QCustomICDNumericMessageField<T>::pack(ICDRawData* data)
{
    // Nothing to write without inputs, nor when the joined value would not
    // fit the 64-bit number it passes through.
    if (!carriesValues() || data == nullptr) {
        this->sendICDEvent(ICD_EVENT_UPDATEUI);
        return true;
    }
    unsigned long long raw = 0;
    {
        std::lock_guard<std::mutex> guard(_scratch_lock);
        writeScratch(0);
        T value{};
        // A value outside the joined width's bounds is refused by the inner
        // field, which keeps the last one it took.
        if (readValue(&value))
            _internal->set(value);
        _internal->pack(&_raw);
        raw = readScratch();
    }
    // Each input's share goes into its bits in the message's byte order, the
    // order in which the input reads itself back.
    for (ICDGenericMessageField* input : _inputs) {
        const unsigned long long width = input->getLength();
        VirtualICDRawMessageField view(input->getStart(), width);
        view.setBitStream(this->_endianness, this->_stream_format);
        view.packUnsigned(lowBits(raw, width), data);
        raw = width >= 64 ? 0 : raw >> width;
    }
    for (ICDGenericMessageField* input : _inputs) {
        input->unpack(*data);
        input->set(input->get());
    }
    this->sendICDEvent(ICD_EVENT_UPDATEUI);
    return true;
}

template <class T>
bool QCustomICDNumericMessageField<T>::unpack(ICDRawData data)
{
    // Held to the end: a commit meanwhile must see neither the scratch record
    // half-written nor the value that decoding the empty width leaves
    // between the two steps.
    if (_total > kMaxWidth)
        return false;
    std::lock_guard<std::mutex> guard(_scratch_lock);
    ICDNumericMessageField<T>::unpack(data);
    // Without inputs there is nothing to gather: the value stays what the
    // empty width decodes to.
    if (_total == 0)
        return true;
    writeScratch(gather(data));
    const bool decoded = _internal->unpack(_raw);
    if (decoded)
        this->set(_internal->get());
    return decoded;
}

template <class T>
unsigned long long QCustomICDNumericMessageField<T>::gather(const ICDRawData& data)
{
    unsigned long long joined = 0;
    unsigned long long shift = 0;
    for (ICDGenericMessageField* input : _inputs) {
        const unsigned long long width = input->getLength();
        VirtualICDRawMessageField view(input->getStart(), width);
        view.setBitStream(this->_endianness, this->_stream_format);
        unsigned long long part = 0;
        view.unpackUnsigned(data, &part);
        if (shift < 64)
            joined |= part << shift;
        shift += width;
    }
    return joined;
}

template <class T>
bool QCustomICDNumericMessageField<T>::takeCarried(ICDRawData data)
{
    if (!carriesValues())
        return false;
    T value{};
    {
        std::lock_guard<std::mutex> guard(_scratch_lock);
        writeScratch(gather(data));
        if (!_internal->unpack(_raw) || !readAs(static_cast<ICDGenericMessageField*>(_internal.get()), &value))
            return false;
    }
    return ICDNumericMessageField<T>::set(value);
}

#define QCUSTOM_NUMERIC_FIELD_INSTANCE(T) template class QCustomICDNumericMessageField<T>;
QCUSTOM_NUMERIC_FIELD_TYPES(QCUSTOM_NUMERIC_FIELD_INSTANCE)
#undef QCUSTOM_NUMERIC_FIELD_INSTANCE
