#ifndef ICDTRANSCODER_H
#define ICDTRANSCODER_H

// Transcoders turn a field's engineering value into the raw integer that the
// bit packer writes into a message, and back. Every numeric template here
// exists for the ten value types of icdvaluetraits.h and is instantiated in
// the library; plug-ins derive their own kinds from the two interfaces.
//
// The raw side of a numeric operation is one unsigned 64-bit integer; a
// signed field hands its bits over sign-extended, an unsigned one
// zero-extended. Every operation answers true when it wrote its output and
// false otherwise (a null output pointer included). No operation throws:
// they run on the dispatcher and receive threads.

#include <atomic>
#include <string>
#include <type_traits>

#include "icdnumericconversions.h"
#include "icdsteprounding.h"
#include "icdvaluetraits.h"

template <class T>
class ICDGenericTranscoder {
public:
    explicit ICDGenericTranscoder(const std::string& name) : _name(name) {}
    virtual ~ICDGenericTranscoder() = default;

    virtual bool encode(T value, unsigned long long* raw) = 0;
    virtual bool decode(unsigned long long raw, T* value) = 0;
    virtual bool decode(long long raw, T* value) = 0;

    // The name a field reports as its encoder name.
    const std::string& getName() const { return _name; }

private:
    std::string _name;
};

class ICDStringTranscoder {
public:
    explicit ICDStringTranscoder(const std::string& name) : _name(name) {}
    virtual ~ICDStringTranscoder() = default;

    virtual bool encode(std::string in, std::string* out) = 0;
    virtual bool decode(std::string in, std::string* out) = 0;

    const std::string& getName() const { return _name; }

private:
    std::string _name;
};

// Linear: value = raw * lsb + offset. Floating types round the encoded
// quotient half away from zero, exactly (icdsteprounding.h: a decimal half
// step is a tie); integer types truncate toward zero. The
// arithmetic never wraps: an lsb of 0 and a quotient that is not a number or
// does not fit a 64-bit raw make encode fail, a raw whose value T cannot
// hold makes decode fail.
template <class T>
class ICDDefaultTranscoder : public ICDGenericTranscoder<T> {
public:
    ICDDefaultTranscoder(T lsb, T offset, const std::string& name);

    bool encode(T value, unsigned long long* raw) override;
    bool decode(unsigned long long raw, T* value) override;
    bool decode(long long raw, T* value) override;

    // The raw number of a value read from `text` (the text decides a tie),
    // as encode gives it for a value handed over without its text.
    bool encodeNumber(T value, const IcdNumberText* text, unsigned long long* raw);
    // The step value the linear rule brings a value read from `text` onto
    // (raw number times lsb plus offset); false when there is none.
    bool stepOf(T value, const IcdNumberText* text, T* step);
    // Weight and offset as the step rounding uses them (floating types).
    const icd_step::Scale& scale() const { return _scale; }

protected:
    T _lsb;
    T _offset;
    T _round_half;  // 0.5 for float and double, 0 for the integer types
    // Whether some raw number could decode beyond what T holds (floating
    // types only; weight and offset never change). Where none can, decode
    // skips its check: it runs for every field of every reception.
    bool _may_overflow;
    // Weight and offset as the step rounding uses them (floating types).
    icd_step::Scale _scale;
};

// The linear arithmetic is defined here, not in the library, so that a
// numeric field calling its own default transcoder by its exact type gets it
// inlined (the virtual operations are these same functions).
template <class T>
inline bool ICDDefaultTranscoder<T>::encode(T value, unsigned long long* raw) {
    return ICDDefaultTranscoder<T>::encodeNumber(value, nullptr, raw);
}

template <class T>
inline bool ICDDefaultTranscoder<T>::encodeNumber(T value, const IcdNumberText* text, unsigned long long* raw) {
    if (raw == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
        // (A weight of 0 gives no quotient: the step rounding refuses it.)
        return icd_step::roundStep(_scale, value, _offset, _lsb, text, raw);
    } else {
        (void)text;
        return icd_conv::integerQuotient(value, _offset, _lsb, raw);
    }
}

template <class T>
inline bool ICDDefaultTranscoder<T>::stepOf(T value, const IcdNumberText* text, T* step) {
    unsigned long long raw = 0;
    if (step == nullptr || !ICDDefaultTranscoder<T>::encodeNumber(value, text, &raw)) return false;
    // A raw number below 0 is handed over signed, as a signed field reads it.
    const double v = text != nullptr ? static_cast<double>(text->value) : static_cast<double>(value);
    const bool below = static_cast<long long>(raw) < 0 && (v - _offset) / _lsb < 0;
    return below ? ICDDefaultTranscoder<T>::decode(static_cast<long long>(raw), step)
                 : ICDDefaultTranscoder<T>::decode(raw, step);
}

// A raw number whose value T cannot hold (beyond an integer type's range,
// or beyond a floating type's, where finite figures would give an
// infinity) is refused, never wrapped.
template <class T>
inline bool ICDDefaultTranscoder<T>::decode(unsigned long long raw, T* value) {
    if (value == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
        T v;
        if (!icd_step::stepValue(_scale, raw, _offset, _lsb, &v)) return false;
        if (ICD_UNLIKELY_CONV(_may_overflow) && std::isinf(v) && std::isfinite(_lsb) && std::isfinite(_offset))
            return false;
        *value = v;
        return true;
    } else {
        return icd_conv::linearValue(raw, _lsb, _offset, value);
    }
}

template <class T>
inline bool ICDDefaultTranscoder<T>::decode(long long raw, T* value) {
    if (value == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
        T v;
        if (!icd_step::stepValue(_scale, raw, _offset, _lsb, &v)) return false;
        if (ICD_UNLIKELY_CONV(_may_overflow) && std::isinf(v) && std::isfinite(_lsb) && std::isfinite(_offset))
            return false;
        *value = v;
        return true;
    } else {
        return icd_conv::linearValue(raw, _lsb, _offset, value);
    }
}

// Linear, then the low blocks of the raw value in reverse order: byteCount is
// the field's byte count, blockSize 1, 2 or 4 bytes. A block size of 0 or of
// 8 bytes and more cannot be formed; every operation then fails, and the
// block size 0 is reported on the error stream ("blk must be greater than
// zero").
template <class T>
class ICDSwapTranscoder : public ICDDefaultTranscoder<T> {
public:
    ICDSwapTranscoder(T lsb, T offset, unsigned long long byteCount, unsigned long long blockSize,
                      const std::string& name);

    bool encode(T value, unsigned long long* raw) override;
    bool decode(unsigned long long raw, T* value) override;
    bool decode(long long raw, T* value) override;

    // The reversal itself, with the sign fill or the zero fill above the
    // reversed blocks; false for a block size that cannot be formed.
    bool reverse(unsigned long long in, bool signFill, unsigned long long* out) const;

    unsigned long long getByteCount() const { return _byte_count; }
    unsigned long long getBlockSize() const { return _block_size; }

private:
    unsigned long long _byte_count;
    unsigned long long _block_size;
};

// Binary-coded decimal, one digit per nibble, with `decimals` digits after
// the point (forced to 0 for the 16- and 32-bit integer types). Negative,
// non-finite values and values of more than 16 digits cannot be encoded.
template <class T>
class ICDBCDTranscoder : public ICDGenericTranscoder<T> {
public:
    ICDBCDTranscoder(unsigned decimals, const std::string& name);

    bool encode(T value, unsigned long long* raw) override;
    bool decode(unsigned long long raw, T* value) override;
    // Always fails: a signed raw value cannot be read as BCD.
    bool decode(long long raw, T* value) override;

    unsigned getDecimals() const { return _decimals; }

private:
    unsigned _decimals;
};

// Sign and magnitude: the sign flag is bit (bitCount - 1), the magnitude the
// bits below it. Every operation fails when bitCount is 0 or exceeds T's
// width; encode fails for a magnitude that does not fit below the flag,
// decode for bits above the flag and for a negative unsigned value.
template <class T>
class ICDCodeSignedTranscoder : public ICDGenericTranscoder<T> {
public:
    ICDCodeSignedTranscoder(unsigned bitCount, const std::string& name);

    bool encode(T value, unsigned long long* raw) override;
    bool decode(unsigned long long raw, T* value) override;
    bool decode(long long raw, T* value) override;

    unsigned getBitCount() const { return _bit_count; }

private:
    bool decodeBits(unsigned long long bits, T* value);

    unsigned _bit_count;
    unsigned _type_bits;  // T's width in the system
};

// IEEE 754 bit pattern of (value - offset) / lsb: 64 bits for double, the low
// 32 for float. Only the float and double instances convert anything; a
// decode that gives an infinity or not-a-number fails.
template <class T>
class ICDRealFloatingPointTranscoder : public ICDGenericTranscoder<T> {
public:
    ICDRealFloatingPointTranscoder(T lsb, T offset, const std::string& name);

    bool encode(T value, unsigned long long* raw) override;
    bool decode(unsigned long long raw, T* value) override;
    bool decode(long long raw, T* value) override;

private:
    T _lsb;
    T _offset;
};

// Placeholder for an encoding only a plug-in provides: every operation fails.
template <class T>
class ICDSpareTranscoder : public ICDGenericTranscoder<T> {
public:
    explicit ICDSpareTranscoder(const std::string& name);

    bool encode(T value, unsigned long long* raw) override;
    bool decode(unsigned long long raw, T* value) override;
    bool decode(long long raw, T* value) override;
};

// Evaluates an arithmetic expression over the field's figures in both
// directions; f_raw holds the raw value when decoding and the engineering
// value when encoding, next to f_lsb, f_off, f_min and f_max. Each operation
// compiles the text afresh with bindings of its own, so concurrent calls do
// not see each other's values. Results that are not numbers or do not fit
// the output type make the operation fail.
template <class T>
class ICDStringExprTranscoder : public ICDGenericTranscoder<T> {
public:
    ICDStringExprTranscoder(const std::string& expression, double lsb, double offset, double min, double max,
                            const std::string& name);

    bool encode(T value, unsigned long long* raw) override;
    bool decode(unsigned long long raw, T* value) override;
    // Also prints the result, or a caret under the error, on standard output.
    bool decode(long long raw, T* value) override;
    // The signed decode without its prints: for a field working out what
    // its bits will carry.
    bool decodeQuietly(long long raw, T* value);

    const std::string& getExpression() const { return _expression; }
    // Error position of the latest compilation (0 when it succeeded).
    int getErrorPosition() const { return _error_position.load(); }

private:
    bool evaluate(double input, double* result, int* error);

    double _lsb;
    double _offset;
    double _min;
    double _max;
    std::string _expression;
    std::atomic<int> _error_position{0};
};

// Pass-through: the output is the input, unchanged.
class ICDDefaultStringTranscoder : public ICDStringTranscoder {
public:
    explicit ICDDefaultStringTranscoder(const std::string& name);

    bool encode(std::string in, std::string* out) override;
    bool decode(std::string in, std::string* out) override;
};

#define ICD_DECLARE_TRANSCODERS(T)                                  \
    extern template class ICDGenericTranscoder<T>;                  \
    extern template class ICDDefaultTranscoder<T>;                  \
    extern template class ICDSwapTranscoder<T>;                     \
    extern template class ICDBCDTranscoder<T>;                      \
    extern template class ICDCodeSignedTranscoder<T>;               \
    extern template class ICDRealFloatingPointTranscoder<T>;        \
    extern template class ICDSpareTranscoder<T>;                    \
    extern template class ICDStringExprTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_DECLARE_TRANSCODERS)
#undef ICD_DECLARE_TRANSCODERS

#endif  // ICDTRANSCODER_H
