#ifndef ICDNUMERICMESSAGEFIELD_H
#define ICDNUMERICMESSAGEFIELD_H

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "ICDGenericMessageField.h"
#include "ICDEvents.h"
#include "icdnumbertext.h"
#include "icdtranscoder.h"
#include "icdvaluetraits.h"

namespace icd_numeric_detail {

// The value as decimal text. Floating values give the shortest text that
// reads back as the very same value (0.1 for a float, not the
// 0.100000001490 of its double; 123456789012345 for a double, every digit),
// so what a field shows is what it holds.
template <class T>
std::string formatValue(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        char text[64];
        const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
        return std::string(text, written.ptr);
    } else {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(12);
        out << value;
        return out.str();
    }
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
#define ICD_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
// The steps of every set and commit, kept out of calls (a member of an
// exported template is otherwise called through the library's symbol
// table).
#define ICD_FIELD_INLINE inline __attribute__((always_inline))
#else
#define ICD_LIKELY(condition) (condition)
#define ICD_UNLIKELY(condition) (condition)
#define ICD_FIELD_INLINE inline
#endif

// The unit in the last place of a finite value's magnitude, as a double.
template <class T>
double lastUnitOf(T value)
{
    const T magnitude = std::fabs(value);
    return static_cast<double>(std::nextafter(magnitude, std::numeric_limits<T>::infinity()) - magnitude);
}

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

// How a value set on a field is brought onto what its transcoder carries.
// Only the core's own kinds are asked: their conversions are plain
// arithmetic, cheap and quiet on any thread. A plug-in's transcoder may call
// a script (on the thread of whoever sets the value, the window's
// included), so the value it is given is kept as it is, and its raw number
// is checked when a commit packs it.
enum class Carrying {
    AsIs,        // not known: kept as given
    RoundTrip,   // encoded, cut to the field's bits, decoded as received
    Digits,      // binary-coded decimal: its digits read back unsigned
    Expression,  // a string expression, whose failures are left to the commit
};

template <class T>
Carrying carryingOf(ICDGenericTranscoder<T>& transcoder)
{
    const std::type_info& kind = typeid(transcoder);
    if (kind == typeid(ICDDefaultTranscoder<T>) || kind == typeid(ICDSwapTranscoder<T>) ||
        kind == typeid(ICDCodeSignedTranscoder<T>) || kind == typeid(ICDRealFloatingPointTranscoder<T>))
        return Carrying::RoundTrip;
    if (kind == typeid(ICDBCDTranscoder<T>))
        return Carrying::Digits;
    if (kind == typeid(ICDStringExprTranscoder<T>))
        return Carrying::Expression;
    return Carrying::AsIs;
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
// The field holds only values its bits carry: every value it is given (and
// its initial one) is stored as what its transcoder's raw number for it
// decodes back to, so what the field shows is what a commit sends and a
// receiver reads.
// Between two steps the encoding decides: the linear one rounds half away
// from zero for float and double and truncates for the integer types (12.25
// with weight 0.5 is held as 12.5). A value whose raw number does not fit
// the field's bits at all (too many digits for a binary-coded decimal, a
// magnitude beyond a sign-and-magnitude width) is refused as a value outside
// the bounds is.
//
// The value is one atomic T: the receive thread decodes into it and the
// dispatcher encodes from it without the field lock, while setters on any
// thread work out the value to hold first and then store it under the lock.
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
    std::string get() override { return textOf(_value.load()); }
    bool isInRange() override;
    bool isSigned() override { return _signed; }

    // Installs `transcoder` for every later pack and unpack. The field does
    // not release a transcoder it is given; the caller keeps it alive for the
    // field's life. Null leaves the field without a transcoder.
    bool setEncodingFrom(ICDGenericTranscoder<T>* transcoder) override;
    // The transcoder in use (the field's own linear one until another is
    // installed).
    ICDGenericTranscoder<T>* getTranscoder() const { return _transcoder.load(); }
    // The value the field would hold were it set to `value` (its own steps
    // and rounding), without setting it; false when it would refuse it.
    bool carriedValueOf(T value, T* held);
    // The value set(text) hands on to the field's steps and bounds, read
    // from `text` as set(text) reads it; false when the text is no number of
    // the type.
    bool valueOfText(const std::string& text, T* value);
    // The text get() answers while the field holds `value`.
    std::string textOfValue(T value) { return textOf(value); }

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

    // Outside the bounds. A value whose step rounds (half away from zero)
    // onto the top or bottom step is that end; one that rounds beyond is
    // refused. The field's own linear encoding decides by its raw number,
    // exactly: only a value more than a step beyond is turned away here.
    bool outOfBounds(T value) const
    {
        if (ICD_LIKELY(!(value < _bound_min) && !(value > _bound_max)))
            return false;
        if constexpr (std::is_floating_point_v<T>) {
            if (_ends_by_raw.load(std::memory_order_relaxed)) {
                const long double beyond = value < _bound_min
                                               ? static_cast<long double>(_bound_min) - value
                                               : static_cast<long double>(value) - _bound_max;
                return !(beyond <= 2 * static_cast<long double>(_half_step));
            }
            return value < _bound_min - _half_step || value > _bound_max + _half_step;
        } else {
            // Less than half a step beyond truncates onto the end.
            const __int128 beyond = value < _bound_min ? static_cast<__int128>(_bound_min) - value
                                                       : static_cast<__int128>(value) - _bound_max;
            const __int128 step = _bit_weight < 0 ? -static_cast<__int128>(_bit_weight)
                                                  : static_cast<__int128>(_bit_weight);
            return !(2 * beyond < step);
        }
    }
    // Whether a raw number of the linear encoding lies within the field's
    // raw range; `below` says the quotient it rounds was negative.
    bool rawWithinBits(unsigned long long raw, bool below) const
    {
        if (_length < 64)
            return holdsRaw(raw);
        if (_signed)
            return (static_cast<long long>(raw) < 0) == below || raw == 0;
        return !below || raw == 0;
    }
    enum class TextReading { NotANumber, Beyond, Value };
    TextReading readText(const std::string& text, T* value);
    void settleEnds();
    // Whether the field's bits hold `raw` as the field reads it back: a
    // signed field's raw number is the sign extension of its bits, an
    // unsigned field's has nothing above them.
    bool holdsRaw(unsigned long long raw) const
    {
        if (_length >= 64)
            return true;
        return _signed ? static_cast<unsigned long long>(keptSigned(raw)) == raw : keptUnsigned(raw) == raw;
    }
    // Whether `back` lies within one step of `value` (and the rounding of
    // T's precision): a raw number that wrapped moves it by far more.
    bool withinAStep(T value, T back) const
    {
        const long double slack = std::fabs(static_cast<long double>(_bit_weight)) +
                                  std::fabs(static_cast<long double>(value)) * 4 * std::numeric_limits<T>::epsilon();
        return std::fabs(static_cast<long double>(back) - static_cast<long double>(value)) <= slack;
    }
    std::string textOf(T value);
    double linearWeight() const;
    void settleTextChecks();
    bool findTextSetting(T value, std::string* found);
    bool setsAgain(const std::string& text, T value);
    // A value as the field's bits carry it, and the raw number that carries
    // it when encoding the value again would not give that number back.
    struct Carriage {
        T value;
        unsigned long long raw = 0;
        bool rawToKeep = false;
    };
    bool store(T value, bool reportBounds);
    void reportNotInBound(T value);
    bool carry(T value, Carriage* carriage);
    bool carryLinear(T value, Carriage* carriage);
    bool carriedRawFor(T value, unsigned long long* raw) const;
    // raw * weight + offset in T's own arithmetic: the value of a raw
    // number the field holds where _decodes_plainly says it is exact (the
    // raw number below 0 as a signed field reads it).
    T plainValueOf(unsigned long long raw) const
    {
        return static_cast<T>(static_cast<long long>(raw)) * _bit_weight + _offset_value;
    }
    bool carryThrough(ICDGenericTranscoder<T>* transcoder, T value, Carriage* carriage);
    bool decodeCarried(ICDGenericTranscoder<T>* transcoder, icd_numeric_detail::Carrying carrying,
                       unsigned long long raw, T* value);
    void keepCarriage(const Carriage& carriage);
    bool keptRawFor(T value, unsigned long long* raw);
    void settleOnCarriedValue();
    void computeBounds();
    void computeBounds(T bitWeight, T offsetValue, bool isSigned);
    void computeBoundsFor(ICDGenericTranscoder<T>* transcoder);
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
    std::atomic<bool> _reads_digits{false};  // the transcoder is binary-coded decimal
    std::atomic<bool> _value_given{false};   // set at least once (a reception clears _never_unpacked)
    T _bound_min{};
    T _bound_max{};
    T _half_step{};  // half the weight, for floating types
    // The field's own linear encoding is installed: its raw number decides
    // the ends (floating types).
    std::atomic<bool> _ends_by_raw{true};
    // The field's own linear encoding gives back the raw number of every
    // value it decodes to: integer types, and floating fields whose raw
    // numbers stay well inside T's precision (set once, at construction).
    bool _linear_gives_raw_back = false;
    // Every raw number of the field's width decodes exactly in T's own
    // arithmetic (floating fields whose weight and offset allow it): the
    // receive path skips the exact decode's test.
    bool _decodes_plainly = false;
    // The raw number of the value a set last carried through the field's
    // own linear encoding (floating types), for the commit that follows to
    // send without rounding the value again. Any thread may have written
    // it for any value: a commit takes it only for a value it decodes to,
    // which (see _linear_gives_raw_back) encodes to that very number.
    std::atomic<unsigned long long> _carried_raw{0};
    bool _carried_raw_usable = false;  // both flags above hold, below 62 bits
    // A raw number known to decode to _kept_value, for an encoding that
    // does not give it back from that value (an expression such as
    // f_raw*2): a commit of that value sends this number. Guarded by the
    // field lock; _raw_kept says whether there is one.
    std::atomic<bool> _raw_kept{false};
    T _kept_value{};
    unsigned long long _kept_raw = 0;
    // Below this magnitude the installed encoding's steps span four units
    // of T's last digit or more, and the shortest text of a value sets its
    // step again (see textOf); infinite for an encoding that reads no
    // text's step.
    std::atomic<double> _text_sets_step_below{HUGE_VAL};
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
    // The raw bits hold a two's-complement number only where the range
    // needs a negative raw number: a range from its offset up (a sensor of
    // -40..215 on 8 bits with offset -40) has the unsigned raw 0..255.
    const bool needsNegativeRaw = weight < 0 ? rangeMax > offset : rangeMin < offset;
    if constexpr (Traits::is_integer)
        _signed = Traits::is_signed && needsNegativeRaw;
    else
        _signed = needsNegativeRaw;
    computeBounds();
    // A floating value whose steps from 0 (raw numbers and offset alike)
    // stay below 2^(digits-2) is off by far less than half a step when
    // decoded, so encoding it again rounds to the same raw number.
    if constexpr (Traits::is_integer) {
        _linear_gives_raw_back = true;
    } else {
        _decodes_plainly =
            _length > 0 && _length < 62 && (1ULL << _length) <= _default_transcoder->scale().exactBelow;
        const long double steps = icd_numeric_detail::powerOfTwo(_length) +
                                  std::fabs(static_cast<long double>(offset) / static_cast<long double>(weight));
        _linear_gives_raw_back =
            weight != 0 && steps < icd_numeric_detail::powerOfTwo(std::numeric_limits<T>::digits - 2);
        _carried_raw_usable = _decodes_plainly && _linear_gives_raw_back;
    }
    settleTextChecks();
    settleOnCarriedValue();
}

template <class T>
ICDNumericMessageField<T>::~ICDNumericMessageField() = default;

// Bounds in extended precision: signed fields span -2^(w-1) .. 2^(w-1)-1 raw
// units, unsigned ones 0 .. 2^w-1, each times the weight plus the offset.
template <class T>
void ICDNumericMessageField<T>::computeBounds()
{
    computeBounds(_bit_weight, _offset_value, _signed);
}

template <class T>
void ICDNumericMessageField<T>::computeBounds(T bitWeight, T offsetValue, bool isSigned)
{
    const long double weight = static_cast<long double>(bitWeight);
    const long double offset = static_cast<long double>(offsetValue);
    if (isSigned) {
        // For width 0 the exponent is 2^64-1: infinite bounds, which set ignores.
        const long double half =
            _length == 0 ? HUGE_VALL : icd_numeric_detail::powerOfTwo(_length - 1);
        _bound_min = icd_numeric_detail::boundFrom<T>(half * -weight + offset);
        _bound_max = icd_numeric_detail::boundFrom<T>((half - 1.0L) * weight + offset);
    } else {
        _bound_min = offsetValue;
        const long double full = icd_numeric_detail::powerOfTwo(_length);
        _bound_max = icd_numeric_detail::boundFrom<T>((full - 1.0L) * weight + offset);
    }
    if constexpr (std::is_floating_point_v<T>) {
        _half_step = static_cast<T>(std::fabs(weight) / 2);
        settleEnds();
    }
}

// A floating field's ends are the values of its end raw numbers, the
// weight and offset as written, rounded once to T; an end T rounds beyond
// the raw range (2^31 - 1 in a float) is pulled in to the next value of T
// whose step the raw range holds.
template <class T>
void ICDNumericMessageField<T>::settleEnds()
{
    if (_length == 0 || _length > 64 || !std::isfinite(_bit_weight) || !std::isfinite(_offset_value) ||
        _bit_weight == 0)
        return;
    const unsigned long long top = _length == 64 ? ~0ULL : (1ULL << _length) - 1;
    const unsigned long long rawLow = _signed ? 0ULL - (1ULL << (_length - 1)) : 0;
    const unsigned long long rawHigh = _signed ? (1ULL << (_length - 1)) - 1 : top;
    ICDDefaultTranscoder<T>& own = *_default_transcoder;
    auto end = [&](unsigned long long raw, bool negative, T toward, T* out) {
        T v{};
        const bool ok = negative ? own.ICDDefaultTranscoder<T>::decode(static_cast<long long>(raw), &v)
                                 : own.ICDDefaultTranscoder<T>::decode(raw, &v);
        if (!ok || !std::isfinite(v))
            return;
        for (int tries = 0; tries < 4; ++tries) {
            unsigned long long back = 0;
            const bool below = (static_cast<long double>(v) - _offset_value) / _bit_weight < 0;
            if (own.ICDDefaultTranscoder<T>::encode(v, &back) && rawWithinBits(back, below) &&
                (_length == 64 || holdsRaw(back)))
                break;
            v = std::nextafter(v, toward);
        }
        *out = v;
    };
    T low = _bound_min, high = _bound_max;
    const T middle = static_cast<T>((static_cast<long double>(_bound_min) + _bound_max) / 2);
    T atLow = _bit_weight > 0 ? low : high, atHigh = _bit_weight > 0 ? high : low;
    end(rawLow, _signed, middle, &atLow);
    end(rawHigh, false, middle, &atHigh);
    _bound_min = _bit_weight > 0 ? atLow : atHigh;
    _bound_max = _bit_weight > 0 ? atHigh : atLow;
}

// An IEEE encoding carries every finite value of T (its transcoder decides
// about weight and offset), not the raw units of a linear one.
template <class T>
void ICDNumericMessageField<T>::computeBoundsFor(ICDGenericTranscoder<T>* transcoder)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (transcoder != nullptr && typeid(*transcoder) == typeid(ICDRealFloatingPointTranscoder<T>)) {
            _bound_min = std::numeric_limits<T>::lowest();
            _bound_max = std::numeric_limits<T>::max();
            _half_step = 0;
            _ends_by_raw.store(false);
            return;
        }
    }
    _ends_by_raw.store(transcoder == _default_transcoder.get());
    // Binary-coded decimal and sign and magnitude carry the value itself:
    // a weight or offset the description gives them is not applied (the
    // reader says so), so the raw units are the value's own.
    if (transcoder != nullptr && (typeid(*transcoder) == typeid(ICDBCDTranscoder<T>) ||
                                  typeid(*transcoder) == typeid(ICDCodeSignedTranscoder<T>))) {
        bool negative = false;  // as a range from 0 takes it (unsigned kinds never)
        if constexpr (!std::is_unsigned_v<T>)
            negative = _range_min < T(0);
        computeBounds(T(1), T(0), negative);
        return;
    }
    computeBounds();
}

// The value the field's bits give back for `value`: the transcoder's raw
// number for it, cut to the field's bits as a commit writes them and decoded
// as a reception reads them. False when the encoding cannot carry the value
// at all: it fails, its raw number does not fit the field's bits, or that
// number reads back as no value of the type (or, in 64 bits, as another
// value). The value is kept as given where no such round trip is known (see
// Carrying), for a field of no bits or one too wide for a number, and when
// an expression's raw number does not decode.
//
// Most encodings give the same raw number back from the value they decoded
// it to. One that does not (an expression of f_raw, the top of a float field
// wider than a float's precision) has the raw number kept with the value, so
// that the frame decodes to what the field holds.
template <class T>
ICD_FIELD_INLINE bool ICDNumericMessageField<T>::carry(T value, Carriage* carriage)
{
    carriage->value = value;
    ICDGenericTranscoder<T>* transcoder = _transcoder.load();
    if (transcoder == nullptr || _length == 0 || _length > 64)
        return true;
    if (ICD_LIKELY(transcoder == _default_transcoder.get()))
        return carryLinear(value, carriage);
    return carryThrough(transcoder, value, carriage);
}

// The field's own linear encoding, called by its exact type: a set pays
// for its arithmetic only.
template <class T>
ICD_FIELD_INLINE bool ICDNumericMessageField<T>::carryLinear(T value, Carriage* carriage)
{
    ICDDefaultTranscoder<T>& own = *_default_transcoder;
    unsigned long long raw = 0;
    if (!own.ICDDefaultTranscoder<T>::encode(value, &raw) || !holdsRaw(raw))
        return false;
    T back{};
    bool decoded = true;
    if (_decodes_plainly)  // (a raw number the bits hold is its own kept form)
        back = plainValueOf(raw);
    else
        decoded = _signed ? own.ICDDefaultTranscoder<T>::decode(keptSigned(raw), &back)
                          : own.ICDDefaultTranscoder<T>::decode(keptUnsigned(raw), &back);
    // A raw number whose value the type cannot hold, or (64 bits, where the
    // raw number alone cannot tell) one that reads back as another value,
    // would put that other value on the bus.
    if (!decoded || !icd_numeric_detail::fitsWidth(back))
        return false;
    if constexpr (std::is_floating_point_v<T>) {
        if (ICD_UNLIKELY(_length >= 64) && !withinAStep(value, back))
            return false;
    }
    carriage->value = back;
    if constexpr (std::is_floating_point_v<T>)
        _carried_raw.store(raw, std::memory_order_relaxed);
    if (_linear_gives_raw_back)
        return true;
    unsigned long long again = 0;
    if (!own.ICDDefaultTranscoder<T>::encode(back, &again) || keptUnsigned(again) != keptUnsigned(raw)) {
        carriage->raw = raw;
        carriage->rawToKeep = true;
    }
    return true;
}

// The raw number the field's own encoding gives `value`, when it is the
// one last carried: it decodes (exactly, as a reception reads it) to that
// very value. Checked against the value, never trusted: a set on another
// thread may have carried another value meanwhile.
template <class T>
ICD_FIELD_INLINE bool ICDNumericMessageField<T>::carriedRawFor(T value, unsigned long long* raw) const
{
    if constexpr (std::is_floating_point_v<T>) {
        if (!_carried_raw_usable)
            return false;
        const unsigned long long carried = _carried_raw.load(std::memory_order_relaxed);
        if (!icd_numeric_detail::sameBits(plainValueOf(carried), value))
            return false;
        *raw = carried;
        return true;
    } else {
        (void)value;
        (void)raw;
        return false;
    }
}

// Any other transcoder: the core's kinds only (see Carrying).
template <class T>
bool ICDNumericMessageField<T>::carryThrough(ICDGenericTranscoder<T>* transcoder, T value, Carriage* carriage)
{
    using icd_numeric_detail::Carrying;
    const Carrying carrying = icd_numeric_detail::carryingOf(*transcoder);
    if (carrying == Carrying::AsIs)
        return true;
    unsigned long long raw = 0;
    if (!transcoder->encode(value, &raw))
        return carrying == Carrying::Expression;
    // A linear raw number is read back as the field's own is; the other
    // kinds may leave a fill above the bits (a swap's sign fill).
    const bool linear = typeid(*transcoder) == typeid(ICDDefaultTranscoder<T>);
    const bool swapped = typeid(*transcoder) == typeid(ICDSwapTranscoder<T>);
    if (linear ? !holdsRaw(raw) : !carriesRaw(raw))
        return false;
    T back{};
    // The core's own kinds decode what they encoded: a raw number they
    // cannot read back stands for no value of the field. An expression may
    // not give back what it gave; its value is kept as given.
    if (!decodeCarried(transcoder, carrying, raw, &back) || !icd_numeric_detail::fitsWidth(back))
        return carrying == Carrying::Expression;
    if constexpr (std::is_floating_point_v<T>) {
        // (An IEEE encoding whose weight takes the value beyond T's range
        // would send an infinity.)
        // A swapped raw number beyond its blocks' sign reads back as a
        // value at the other end of the range, far more than a step away.
        if ((std::isinf(back) && !std::isinf(value)) ||
            (((linear && _length >= 64) || swapped) && !withinAStep(value, back)))
            return false;
    }
    carriage->value = back;
    unsigned long long again = 0;
    if (!transcoder->encode(back, &again) || keptUnsigned(again) != keptUnsigned(raw)) {
        carriage->raw = raw;
        carriage->rawToKeep = true;
    }
    return true;
}

// Decodes `raw` as the field reads it back.
template <class T>
bool ICDNumericMessageField<T>::decodeCarried(ICDGenericTranscoder<T>* transcoder,
                                              icd_numeric_detail::Carrying carrying, unsigned long long raw,
                                              T* value)
{
    using icd_numeric_detail::Carrying;
    // Digits are never signed (their signed decode refuses every number).
    if (carrying == Carrying::Digits || !_signed)
        return transcoder->decode(keptUnsigned(raw), value);
    // The expression's signed decode prints what it computed; not for this.
    if (carrying == Carrying::Expression)
        return static_cast<ICDStringExprTranscoder<T>*>(transcoder)->decodeQuietly(keptSigned(raw), value);
    return transcoder->decode(keptSigned(raw), value);
}

// Under the field lock.
template <class T>
ICD_FIELD_INLINE void ICDNumericMessageField<T>::keepCarriage(const Carriage& carriage)
{
    // A value its own raw number carries forgets one kept for an earlier
    // value: that number may decode to the same value and still differ in
    // the bits a peer reads (a sign flag on a zero).
    if (!carriage.rawToKeep) {
        if (ICD_UNLIKELY(_raw_kept.load(std::memory_order_relaxed)))
            _raw_kept.store(false);
        return;
    }
    _kept_value = carriage.value;
    _kept_raw = carriage.raw;
    _raw_kept.store(true);
}

// The raw number kept for `value`, if any (see carry).
template <class T>
bool ICDNumericMessageField<T>::keptRawFor(T value, unsigned long long* raw)
{
    if (!_raw_kept.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> guard(_field_lock);
    if (!_raw_kept.load() || !icd_numeric_detail::sameBits(_kept_value, value))
        return false;
    *raw = _kept_raw;
    return true;
}

// The value held brought onto what the transcoder carries, at construction
// and whenever another transcoder is installed (a description's encoding).
// Changed quietly, as no one has been shown the value it replaces; a value
// the encoding cannot carry stays, and its commit fails. A raw number kept
// for the transcoder replaced is forgotten.
//
// A field that was never set nor received starts from its range minimum
// again: the encoding replaced may have moved it onto a step of its own.
template <class T>
void ICDNumericMessageField<T>::settleOnCarriedValue()
{
    const T current = _value.load();
    const bool given = _value_given.load() || !_never_unpacked.load();
    T value = given ? current : _range_min;
    Carriage carriage{};
    bool carried = carry(value, &carriage);
    // A range minimum worked out in binary arithmetic may lie a rounding
    // beyond the field's exact end: it starts at that end.
    if (!carried && !given && _length != 0) {
        const T end = value < _bound_min ? _bound_min : value > _bound_max ? _bound_max : value;
        if (!icd_numeric_detail::sameBits(end, value) && carry(end, &carriage)) {
            value = end;
            carried = true;
        }
    }
    std::lock_guard<std::mutex> guard(_field_lock);
    _raw_kept.store(false);
    // A value set meanwhile stays: it was carried by the new transcoder.
    if (!icd_numeric_detail::sameBits(_value.load(), current))
        return;
    if (!carried) {
        _value.store(value);
        return;
    }
    _value.store(carriage.value);
    keepCarriage(carriage);
}

template <class T>
void ICDNumericMessageField<T>::reportNotInBound(T value)
{
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "::set " << getName() << " " << value << " not in bound";
    std::cerr << line.str() << std::endl;
}

// The value is brought onto what the field's bits carry before the lock is
// taken: no transcoder is called under it.
template <class T>
ICD_FIELD_INLINE bool ICDNumericMessageField<T>::store(T value, bool reportBounds)
{
    // A zero is held as 0, the way it is shown: a minus sign on it would
    // go out with every later zero, which compares equal to it.
    // (Adding 0 does it: -0 + 0 is 0, and every other value stays.)
    if constexpr (std::is_floating_point_v<T>)
        value += T(0);
    Carriage carriage{};
    if (_length != 0 && (outOfBounds(value) || !carry(value, &carriage))) {
        if (reportBounds)
            reportNotInBound(value);
        return false;
    }
    if (_length == 0)
        carriage.value = value;
    T old;
    {
        std::lock_guard<std::mutex> guard(_field_lock);
        _value_given.store(true, std::memory_order_relaxed);
        old = _value.exchange(carriage.value);
        keepCarriage(carriage);
    }
    // Raised outside the field lock: delivery never runs under it.
    if (!(old == carriage.value) || !icd_numeric_detail::sameBits(old, carriage.value))
        sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    return true;
}

// The text of a value the field holds: one that set(text) takes as that
// very value, sending the same raw number. A double's shortest exact text
// can carry noise below the field's step (3 steps of 0.1 are
// 0.30000000000000004): fifteen significant digits are shown instead when
// they set the same step. Otherwise the shortest text that reads back as
// the value, unless values lie nearly a step apart or further, where that
// text may lie nearer another step (a double's 4503599627367.182 is the
// value of the step 4503599627367.1812 of weight 0.001, but its own step
// is the next): then the shortest text that sets the value.
template <class T>
std::string ICDNumericMessageField<T>::textOf(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        if constexpr (std::is_same_v<T, double>) {
            char text[64];
            const std::to_chars_result written =
                std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
            double parsed = 0;
            if (std::from_chars(text, written.ptr, parsed).ec == std::errc() &&
                !icd_numeric_detail::sameBits(parsed, value)) {
                const std::string fifteen(text, written.ptr);
                if (setsAgain(fifteen, value))
                    return fifteen;
            }
        }
        std::string shortest = icd_numeric_detail::formatValue(value);
        if (ICD_LIKELY(std::fabs(value) < _text_sets_step_below.load(std::memory_order_relaxed)) ||
            !std::isfinite(value) || setsAgain(shortest, value))
            return shortest;
        std::string found;
        return findTextSetting(value, &found) ? found : shortest;
    } else {
        return icd_numeric_detail::formatValue(value);
    }
}

// The shortest text that sets `value` again (see textOf); false when there
// is none.
template <class T>
bool ICDNumericMessageField<T>::findTextSetting(T value, std::string* found)
{
    if constexpr (!std::is_floating_point_v<T>) {
        (void)value;
        (void)found;
        return false;
    } else {
        // A text sets the value only from within a step and a few units of
        // T's last digit of it (a text's step, its value, the step that
        // value rounds to and that step's value): any other is passed over
        // without reading it whole.
        const double reach = 2 * (linearWeight() + 2 * icd_numeric_detail::lastUnitOf(value));
        const auto setsValue = [&](const std::string& text) {
            double near = 0;
            std::from_chars(text.data(), text.data() + text.size(), near);
            return std::fabs(near - static_cast<double>(value)) <= reach && setsAgain(text, value);
        };
        if (icd_find_text_near(static_cast<double>(value), setsValue, found))
            return true;
        // A raw number kept with the value, which the value's own encodes to
        // another (at the top of a raw range, say): texts near its step.
        unsigned long long kept = 0;
        IcdNumberText step;
        return _transcoder.load() == _default_transcoder.get() && keptRawFor(value, &kept) &&
               icd_read_number_text(icd_step::exactStepText(kept, _signed && static_cast<long long>(kept) < 0,
                                                            _offset_value, _bit_weight),
                                    false, &step) &&
               icd_find_text_near(step, setsValue, found);
    }
}

// Only a linear encoding reads a text's own step. There the shortest text
// of a value lies within half a unit of T's last digit of it, and the value
// within as much of its exact step: where a step spans four units or more,
// that text lies well within half a step of it. With a weight w of at least
// 2^(e-1), a value below 2^(e+digits-3) has a unit of at most w/4.
template <class T>
void ICDNumericMessageField<T>::settleTextChecks()
{
    double below = HUGE_VAL;
    if constexpr (std::is_floating_point_v<T>) {
        // (No steps at all, with a weight of 0 or none that is a number.)
        const double weight = linearWeight();
        if (_length != 0 && weight != 0 && std::isfinite(weight)) {
            int e = 0;
            std::frexp(weight, &e);
            below = std::ldexp(1.0, e + std::numeric_limits<T>::digits - 3);
        }
    }
    _text_sets_step_below.store(below);
}

// The weight, as a magnitude, of the installed encoding where it reads a
// text's own step (the field's linear one, another linear or a swapped
// one); 0 for any other encoding.
template <class T>
double ICDNumericMessageField<T>::linearWeight() const
{
    ICDGenericTranscoder<T>* transcoder = _transcoder.load();
    if (transcoder == nullptr ||
        (transcoder != _default_transcoder.get() && typeid(*transcoder) != typeid(ICDDefaultTranscoder<T>) &&
         typeid(*transcoder) != typeid(ICDSwapTranscoder<T>)))
        return 0;
    return std::fabs(static_cast<ICDDefaultTranscoder<T>*>(transcoder)->scale().lsb);
}

// Whether set(text) would hold `value` again, and a commit then send the
// raw number it sends for `value` now.
template <class T>
bool ICDNumericMessageField<T>::setsAgain(const std::string& text, T value)
{
    T read{};
    if (readText(text, &read) != TextReading::Value)
        return false;
    read += T(0);  // (as store holds a zero)
    Carriage carriage{};
    carriage.value = read;
    if (_length != 0 && (outOfBounds(read) || !carry(read, &carriage)))
        return false;
    if (!icd_numeric_detail::sameBits(carriage.value, value))
        return false;
    // Both send what the encoding gives the value, unless a raw number is
    // kept with it.
    unsigned long long kept = 0;
    const bool rawKept = keptRawFor(value, &kept);
    return carriage.rawToKeep == rawKept && (!rawKept || carriage.raw == kept);
}

template <class T>
bool ICDNumericMessageField<T>::carriedValueOf(T value, T* held)
{
    Carriage carriage{};
    carriage.value = value;
    if (held == nullptr || !icd_numeric_detail::fitsWidth(value) ||
        (_length != 0 && (outOfBounds(value) || !carry(value, &carriage))))
        return false;
    *held = carriage.value;
    return true;
}

// A floating field with a linear encoding takes the step the text itself
// is nearest to (see ICDDefaultTranscoder::encodeNumber); the value of the
// type nearest the text could lie on the other side of a half step. A text
// whose step lies beyond the raw range is refused, however near its value
// of the type lies to an end.
template <class T>
typename ICDNumericMessageField<T>::TextReading ICDNumericMessageField<T>::readText(const std::string& text,
                                                                                     T* value)
{
    IcdNumberText number;
    if (!icd_read_number_text(text, false, &number) || !icd_number_as(number, value))
        return TextReading::NotANumber;
    if constexpr (std::is_floating_point_v<T>) {
        ICDGenericTranscoder<T>* transcoder = _transcoder.load();
        if (transcoder == nullptr || _length == 0)
            return TextReading::Value;
        const bool own = transcoder == _default_transcoder.get();
        if (own || typeid(*transcoder) == typeid(ICDDefaultTranscoder<T>) ||
            typeid(*transcoder) == typeid(ICDSwapTranscoder<T>)) {
            auto* linear = static_cast<ICDDefaultTranscoder<T>*>(transcoder);
            unsigned long long raw = 0;
            const bool below = (static_cast<long double>(number.value) - _offset_value) / _bit_weight < 0;
            if (own && _length <= 64 &&
                (!linear->encodeNumber(*value, &number, &raw) || !rawWithinBits(raw, below)))
                return TextReading::Beyond;
            T step{};
            if (linear->stepOf(*value, &number, &step)) {
                // The value of the type nearest an end step may lie beyond it.
                if (own && step > _bound_max)
                    step = _bound_max;
                if (own && step < _bound_min)
                    step = _bound_min;
                *value = step;
            }
        }
    }
    return TextReading::Value;
}

template <class T>
bool ICDNumericMessageField<T>::valueOfText(const std::string& text, T* value)
{
    return readText(text, value) == TextReading::Value;
}

template <class T>
bool ICDNumericMessageField<T>::set(std::string text)
{
    T value{};
    const TextReading reading = readText(text, &value);
    if (reading == TextReading::Beyond)
        reportNotInBound(value);
    return reading == TextReading::Value && store(value, true);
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
    _reads_digits.store(transcoder != nullptr &&
                        icd_numeric_detail::carryingOf(*transcoder) == icd_numeric_detail::Carrying::Digits);
    computeBoundsFor(transcoder);
    _transcoder.store(transcoder);
    settleTextChecks();
    settleOnCarriedValue();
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
    const bool own = transcoder == _default_transcoder.get();
    // The value a set just carried went out with the raw number it was
    // carried by: a commit after a set rounds nothing again.
    const bool encoded = (ICD_UNLIKELY(_raw_kept.load(std::memory_order_relaxed)) && keptRawFor(value, &raw)) ||
                         (own ? carriedRawFor(value, &raw) ||
                                    _default_transcoder->ICDDefaultTranscoder<T>::encode(value, &raw)
                              : transcoder->encode(value, &raw));
    // A raw number the bits cannot carry (a plug-in's, say) is refused,
    // never cut to the field's bits. The fill of a negative number above
    // the bits is the core kinds' own; an unsigned field reads none, so a
    // plug-in's raw number there must lie within the bits.
    if (ICD_UNLIKELY(!own && encoded && !_signed && _length < 64 && keptUnsigned(raw) != raw &&
                     icd_numeric_detail::carryingOf(*transcoder) == icd_numeric_detail::Carrying::AsIs))
        return tellUncarriedRaw(raw);
    if (!encoded)
        return false;
    // A linear raw number goes out only where the bits read it back as that
    // very number, as a set carries it. A value received at an end of a
    // range whose values lie further apart than its steps can round past
    // that end: it is refused, never written as a number the bits read as
    // the other end.
    const bool linear = own || typeid(*transcoder) == typeid(ICDDefaultTranscoder<T>);
    const bool readBack = linear ? _length == 0 || holdsRaw(raw) || tellUncarriedRaw(raw) : rawCarriedOrTold(raw);
    return readBack && writeUnsigned(raw, target);
}

// Inlined into decode: a call per field made a reception of 32 fields a
// tenth slower.
template <class T>
ICD_FIELD_INLINE bool ICDNumericMessageField<T>::decodeLinear(const ICDRawData& source, T* value)
{
    ICDDefaultTranscoder<T>& linear = *_default_transcoder;
    if (_signed) {
        long long raw = 0;
        if (!readSigned(source, &raw))
            return false;
        if (_decodes_plainly) {
            *value = plainValueOf(static_cast<unsigned long long>(raw));
            return true;
        }
        return linear.ICDDefaultTranscoder<T>::decode(raw, value);
    }
    unsigned long long raw = 0;
    if (!readUnsigned(source, &raw))
        return false;
    if (_decodes_plainly) {
        *value = plainValueOf(raw);
        return true;
    }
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
    // A value beyond the system's width of T (a plug-in's long) is refused,
    // not wrapped. Binary-coded digits are read unsigned whatever the type:
    // their signed decode refuses every number.
    if (_signed && !_reads_digits.load(std::memory_order_relaxed)) {
        long long raw = 0;
        return readSigned(source, &raw) && transcoder->decode(raw, value) && icd_numeric_detail::fitsWidth(*value);
    }
    unsigned long long raw = 0;
    return readUnsigned(source, &raw) && transcoder->decode(raw, value) && icd_numeric_detail::fitsWidth(*value);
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
