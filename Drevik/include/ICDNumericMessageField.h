#ifndef ICDNUMERICMESSAGEFIELD_H
#define ICDNUMERICMESSAGEFIELD_H

#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>

#include "ICDGenericMessageField.h"
#include "ICDEvents.h"
#include "icdtranscoder.h"
#include "icdvaluetraits.h"

namespace icd_numeric_detail {

// Reads one T from the front of `text` the way a C++ stream does (leading
// blanks skipped, reading stops at the first character that cannot continue
// the number), in the "C" locale and at the system's width of T: "3000000000"
// does not fit a 32-bit long, "-1" into an unsigned long is 4294967295.
template <class T>
bool parseValue(const std::string& text, T* out)
{
    using Fixed = typename icd_value_traits<T>::fixed_type;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    Fixed value{};
    in >> value;
    if (in.fail())
        return false;
    *out = static_cast<T>(value);
    return true;
}

// The value as decimal text: 12 significant digits, general notation; a float
// is widened to double first.
template <class T>
std::string formatValue(T value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(12);
    if constexpr (std::is_same_v<T, float>)
        out << static_cast<double>(value);
    else
        out << value;
    return out.str();
}

// A computed bound brought into T: integers truncate toward zero and clamp to
// the limits of T's width (a bound the type cannot hold becomes its limit);
// floating values round to nearest, overflowing to an infinity.
template <class T>
T boundFrom(long double v)
{
    using Traits = icd_value_traits<T>;
    if constexpr (Traits::is_integer) {
        if (std::isnan(v))
            return T(0);
        if (v <= static_cast<long double>(Traits::min()))
            return Traits::min();
        if (v >= static_cast<long double>(Traits::max()))
            return Traits::max();
        return static_cast<T>(v);
    } else {
        const long double limit = static_cast<long double>(Traits::max());
        if (v > limit)
            return std::numeric_limits<T>::infinity();
        if (v < -limit)
            return -std::numeric_limits<T>::infinity();
        return static_cast<T>(v);
    }
}

// 2^bits, as pow(2, bits) gives it (infinity past the range), without the
// cost of an extended-precision pow for every field made.
inline long double powerOfTwo(unsigned long long bits)
{
    return bits < 20000 ? std::ldexp(1.0L, static_cast<int>(bits)) : HUGE_VALL;
}

#if defined(__GNUC__)
#define ICD_LIKELY(condition) __builtin_expect(!!(condition), 1)
#else
#define ICD_LIKELY(condition) (condition)
#endif

// Whether two values have the same bit pattern (-0 and 0 differ, a NaN is
// the same as itself).
template <class T>
bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Whether a value handed over as T lies within the system's width of T (only
// long and unsigned long are wider on this platform than in the system).
template <class T>
bool fitsWidth(T value)
{
    return icd_value_traits<T>::wrap(value) == value || value != value;
}

}  // namespace icd_numeric_detail

// The field of every numeric value type: short, unsigned short, int,
// unsigned int, long, unsigned long (both 32-bit), long long,
// unsigned long long, float and double.
//
// It keeps the engineering value with its declared range, its scaling (weight
// of one raw unit and value of raw 0) and the bounds its bit length can carry
// with that scaling. `set` refuses values outside the bounds; the range is
// only reported (isInRange, and the widgets colour by it).
//
// The value is one atomic T: the receive thread decodes into it and the
// dispatcher encodes from it without the field lock, while setters on any
// thread hold the lock from the bounds check to the store.
template <class T>
class ICDNumericMessageField : public ICDGenericMessageField {
public:
    using ICDGenericMessageField::getAsBoolean;
    using ICDGenericMessageField::getAsStdString;
    using ICDGenericMessageField::set;
    using ICDGenericMessageField::setEncodingFrom;

    ICDNumericMessageField(unsigned int start, unsigned int length, std::string name, T rangeMin,
                           T rangeMax, T weight, T offset, bool readOnly);
    ~ICDNumericMessageField() override;

    bool set(std::string text) override;
    // A value wider than the system's width of T (long, unsigned long) is
    // refused like a value outside the bounds.
    bool set(T value) override { return icd_numeric_detail::fitsWidth(value) && store(value, false); }

    bool getAsUInt(unsigned int* out) override { return readAs(out); }
    bool getAsInt(int* out) override { return readAs(out); }
    bool getAsUShort(unsigned short* out) override { return readAs(out); }
    bool getAsShort(short* out) override { return readAs(out); }
    bool getAsULong(unsigned long* out) override { return readAs(out); }
    bool getAsLong(long* out) override { return readAs(out); }
    bool getAsULongLong(unsigned long long* out) override { return readAs(out); }
    bool getAsLongLong(long long* out) override { return readAs(out); }
    bool getAsFloat(float* out) override { return readAs(out); }
    bool getAsDouble(double* out) override { return readAs(out); }

    void setDataResolution(double resolution) override { _resolution = resolution; }
    double getBitWeigth() override { return static_cast<double>(_bit_weight); }
    double getRangeMin() override { return static_cast<double>(_range_min); }
    double getRangeMax() override { return static_cast<double>(_range_max); }
    double getBoundMin() override { return static_cast<double>(_bound_min); }
    double getBoundMax() override { return static_cast<double>(_bound_max); }
    double getOffsetVal() override { return static_cast<double>(_offset_value); }
    std::string getEncoderName() override;
    std::string get() override { return icd_numeric_detail::formatValue(_value.load()); }
    bool isInRange() override;
    bool isSigned() override { return _signed; }

    // Installs `transcoder` for every later pack and unpack. The field does
    // not release a transcoder it is given; the caller keeps it alive for the
    // field's life. Null leaves the field without a transcoder.
    bool setEncodingFrom(ICDGenericTranscoder<T>* transcoder) override;
    // The transcoder in use (the field's own linear one until another is
    // installed).
    ICDGenericTranscoder<T>* getTranscoder() const { return _transcoder.load(); }

    bool pack(ICDRawData* target) override;
    bool unpack(ICDRawData source) override;
    Decoded decode(ICDRawData source) override;

private:
    template <class X>
    bool readAs(X* out)
    {
        if constexpr (std::is_same_v<X, T>) {
            if (out == nullptr)
                return false;
            *out = _value.load();
            return true;
        } else {
            (void)out;
            return false;
        }
    }

    bool outOfBounds(T value) const { return value < _bound_min || value > _bound_max; }
    bool store(T value, bool reportBounds);
    void computeBounds();
    bool decodeLinear(const ICDRawData& source, T* value);
    bool decodeThrough(ICDGenericTranscoder<T>* transcoder, const ICDRawData& source, T* value);

    std::unique_ptr<ICDDefaultTranscoder<T>> _default_transcoder;  // made by the constructor
    std::atomic<ICDGenericTranscoder<T>*> _transcoder{nullptr};
    std::atomic<T> _value;
    const T _range_min;
    const T _range_max;
    const T _bit_weight;
    const T _offset_value;
    bool _signed = false;
    T _bound_min{};
    T _bound_max{};
};

template <class T>
ICDNumericMessageField<T>::ICDNumericMessageField(unsigned int start, unsigned int length,
                                                  std::string name, T rangeMin, T rangeMax,
                                                  T weight, T offset, bool readOnly)
    : ICDGenericMessageField(start, length, std::move(name), readOnly),
      _default_transcoder(new ICDDefaultTranscoder<T>(weight, offset, "Default")),
      _value(rangeMin),
      _range_min(rangeMin),
      _range_max(rangeMax),
      _bit_weight(weight),
      _offset_value(offset)
{
    this->deliversLikeItsBases(typeid(ICDNumericMessageField<T>));
    this->shownChangesMarked(typeid(ICDNumericMessageField<T>));
    _transcoder.store(_default_transcoder.get());
    using Traits = icd_value_traits<T>;
    const bool narrow = Traits::is_integer && Traits::bits <= 32 && !std::is_same_v<T, long> &&
                        !std::is_same_v<T, unsigned long>;
    // short, unsigned short, int, unsigned int: every spin box, knob, slider
    // and progress bar; the other six only the floating spin box.
    _supported_ui_mask |= static_cast<std::uint16_t>(
        narrow ? (MASK_ENTRY | MASK_SPINBOXI | MASK_SPINBOXD | MASK_KNOB | MASK_SLIDER | MASK_PROGRESSBAR)
               : (MASK_ENTRY | MASK_SPINBOXD));
    if constexpr (std::is_same_v<T, short>) _data_type = ICD_DATATYPE__SHORT;
    if constexpr (std::is_same_v<T, unsigned short>) _data_type = ICD_DATATYPE__USHORT;
    if constexpr (std::is_same_v<T, int>) _data_type = ICD_DATATYPE__INT;
    if constexpr (std::is_same_v<T, unsigned int>) _data_type = ICD_DATATYPE__UINT;
    if constexpr (std::is_same_v<T, long>) _data_type = ICD_DATATYPE__LONG;
    if constexpr (std::is_same_v<T, unsigned long>) _data_type = ICD_DATATYPE__ULONG;
    if constexpr (std::is_same_v<T, long long>) _data_type = ICD_DATATYPE__LONG64;
    if constexpr (std::is_same_v<T, unsigned long long>) _data_type = ICD_DATATYPE__ULONG64;
    if constexpr (std::is_same_v<T, float>) _data_type = ICD_DATATYPE__FLOAT;
    if constexpr (std::is_same_v<T, double>) _data_type = ICD_DATATYPE__DOUBLE;
    if constexpr (Traits::is_integer)
        _signed = Traits::is_signed;
    else
        _signed = rangeMin < 0;
    computeBounds();
}

template <class T>
ICDNumericMessageField<T>::~ICDNumericMessageField() = default;

// Bounds in extended precision: signed fields span -2^(w-1) .. 2^(w-1)-1 raw
// units, unsigned ones 0 .. 2^w-1, each times the weight plus the offset.
template <class T>
void ICDNumericMessageField<T>::computeBounds()
{
    const long double weight = static_cast<long double>(_bit_weight);
    const long double offset = static_cast<long double>(_offset_value);
    if (_signed) {
        // For width 0 the exponent is 2^64-1: infinite bounds, which set ignores.
        const long double half =
            _length == 0 ? HUGE_VALL : icd_numeric_detail::powerOfTwo(_length - 1);
        _bound_min = icd_numeric_detail::boundFrom<T>(half * -weight + offset);
        _bound_max = icd_numeric_detail::boundFrom<T>((half - 1.0L) * weight + offset);
    } else {
        _bound_min = _offset_value;
        const long double full = icd_numeric_detail::powerOfTwo(_length);
        _bound_max = icd_numeric_detail::boundFrom<T>((full - 1.0L) * weight + offset);
    }
}

template <class T>
bool ICDNumericMessageField<T>::store(T value, bool reportBounds)
{
    T old;
    {
        std::lock_guard<std::mutex> guard(_field_lock);
        if (_length != 0 && outOfBounds(value)) {
            if (reportBounds) {
                std::ostringstream line;
                line.imbue(std::locale::classic());
                line << "::set " << getName() << " " << value << " not in bound";
                std::cerr << line.str() << std::endl;
            }
            return false;
        }
        old = _value.exchange(value);
    }
    // Raised outside the field lock: delivery never runs under it.
    if (!(old == value))
        sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    return true;
}

template <class T>
bool ICDNumericMessageField<T>::set(std::string text)
{
    T value{};
    if (!icd_numeric_detail::parseValue(text, &value))
        return false;
    return store(value, true);
}

template <class T>
std::string ICDNumericMessageField<T>::getEncoderName()
{
    ICDGenericTranscoder<T>* transcoder = _transcoder.load();
    return transcoder ? transcoder->getName() : std::string();
}

template <class T>
bool ICDNumericMessageField<T>::isInRange()
{
    const T value = _value.load();
    // Written as a negation so that a NaN counts as in range.
    return !(_range_min > value || value > _range_max);
}

template <class T>
bool ICDNumericMessageField<T>::setEncodingFrom(ICDGenericTranscoder<T>* transcoder)
{
    _transcoder.store(transcoder);
    return true;
}

// The field's own default transcoder, still installed, is called by its
// exact type: no virtual call, and the linear arithmetic inlines here. Any
// other transcoder (a plug-in's, or another linear one handed in) goes
// through its virtual operations. Both run the same arithmetic.
template <class T>
bool ICDNumericMessageField<T>::pack(ICDRawData* target)
{
    ICDGenericTranscoder<T>* transcoder = _transcoder.load();
    unsigned long long raw = 0;
    if (transcoder == nullptr)
        return false;
    const T value = _value.load();
    const bool encoded = transcoder == _default_transcoder.get()
                             ? _default_transcoder->ICDDefaultTranscoder<T>::encode(value, &raw)
                             : transcoder->encode(value, &raw);
    return encoded && writeUnsigned(raw, target);
}

template <class T>
bool ICDNumericMessageField<T>::decodeLinear(const ICDRawData& source, T* value)
{
    ICDDefaultTranscoder<T>& linear = *_default_transcoder;
    if (_signed) {
        long long raw = 0;
        return readSigned(source, &raw) && linear.ICDDefaultTranscoder<T>::decode(raw, value);
    }
    unsigned long long raw = 0;
    if (!readUnsigned(source, &raw))
        return false;
    // Below 64 bits the raw number is under 2^63, so the signed form converts
    // it to the very same value (one instruction, where converting an
    // unsigned 64-bit number to floating point takes several).
    if (_length < 64)
        return linear.ICDDefaultTranscoder<T>::decode(static_cast<long long>(raw), value);
    return linear.ICDDefaultTranscoder<T>::decode(raw, value);
}

template <class T>
bool ICDNumericMessageField<T>::decodeThrough(ICDGenericTranscoder<T>* transcoder, const ICDRawData& source,
                                              T* value)
{
    if (_signed) {
        long long raw = 0;
        return readSigned(source, &raw) && transcoder->decode(raw, value);
    }
    unsigned long long raw = 0;
    return readUnsigned(source, &raw) && transcoder->decode(raw, value);
}

template <class T>
typename ICDNumericMessageField<T>::Decoded ICDNumericMessageField<T>::decode(ICDRawData source)
{
    ICDGenericTranscoder<T>* transcoder = _transcoder.load();
    if (transcoder == nullptr)
        return Decoded::of(false, false);
    // Decoded into a local first, so a failing transcoder leaves the value
    // as it was.
    T value{};
    const bool decoded = transcoder == _default_transcoder.get() ? decodeLinear(source, &value)
                                                                 : decodeThrough(transcoder, source, &value);
    if (!decoded)
        return Decoded::of(false, false);
    // Release stores: a reader sees the whole value, without a full fence
    // on the receive path. A value received again is not stored again: the
    // same bits are the same text, and only a change is to be marked. Not
    // storing it matters: a set on another thread between the reading and a
    // store of the same received value would be overwritten unmarked; left
    // alone, the set stays and marks itself.
    // (A change laid out as the straight path: the receive path's cost is
    // measured with every value changing, and a jump there costs it more
    // than the comparison.)
    bool changed = false;
    if (ICD_LIKELY(!icd_numeric_detail::sameBits(_value.load(std::memory_order_relaxed), value))) {
        _value.store(value, std::memory_order_release);
        changed = true;
    }
    if (_never_unpacked.load(std::memory_order_relaxed)) {
        _never_unpacked.store(false, std::memory_order_release);
        changed = true;
    }
    return Decoded::of(true, changed);
}

// Marked after the value is stored (see ICDUiAbstractItem, Shown-state
// marks). (A set on another thread meanwhile stays, and marks itself: the
// reception took place before it.)
template <class T>
bool ICDNumericMessageField<T>::unpack(ICDRawData source)
{
    const Decoded result = decode(source);
    if (result.changed())
        this->noteShownChange();
    return result.ok();
}

// The ten instances live in the core library.
#define ICD_NUMERIC_FIELD_EXTERN(T) extern template class ICDNumericMessageField<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_NUMERIC_FIELD_EXTERN)
#undef ICD_NUMERIC_FIELD_EXTERN

#endif  // ICDNUMERICMESSAGEFIELD_H
