#include "icdsteprounding.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A whole number of any size, 32 bits a limb, lowest first, no zero limb on
// top (zero has none).
using Big = std::vector<std::uint32_t>;

void trim(Big& a)
{
    while (!a.empty() && a.back() == 0) a.pop_back();
}

void mulSmall(Big& a, std::uint32_t m)
{
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : a) {
        const std::uint64_t v = static_cast<std::uint64_t>(limb) * m + carry;
        limb = static_cast<std::uint32_t>(v);
        carry = v >> 32;
    }
    if (carry != 0) a.push_back(static_cast<std::uint32_t>(carry));
    trim(a);
}

void addSmall(Big& a, std::uint32_t x)
{
    std::uint64_t carry = x;
    for (std::size_t i = 0; carry != 0; ++i) {
        if (i == a.size()) a.push_back(0);
        const std::uint64_t v = static_cast<std::uint64_t>(a[i]) + carry;
        a[i] = static_cast<std::uint32_t>(v);
        carry = v >> 32;
    }
}

void shiftLeft(Big& a, long long bits)
{
    if (a.empty() || bits <= 0) return;
    const std::size_t limbs = static_cast<std::size_t>(bits / 32);
    const unsigned rest = static_cast<unsigned>(bits % 32);
    if (rest != 0) {
        std::uint32_t carry = 0;
        for (std::uint32_t& limb : a) {
            const std::uint32_t next = limb >> (32 - rest);
            limb = (limb << rest) | carry;
            carry = next;
        }
        if (carry != 0) a.push_back(carry);
    }
    a.insert(a.begin(), limbs, 0);
}

void mulPow10(Big& a, long long n)
{
    for (; n >= 9; n -= 9) mulSmall(a, 1000000000U);
    static const std::uint32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (n > 0) mulSmall(a, kPowers[n]);
}

Big fromWide(unsigned __int128 v)
{
    Big a;
    for (; v != 0; v >>= 32) a.push_back(static_cast<std::uint32_t>(v));
    return a;
}

Big mul(const Big& a, const Big& b)
{
    if (a.empty() || b.empty()) return {};
    Big out(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::uint64_t v = static_cast<std::uint64_t>(a[i]) * b[j] + out[i + j] + carry;
            out[i + j] = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
        out[i + b.size()] = static_cast<std::uint32_t>(carry);
    }
    trim(out);
    return out;
}

int compare(const Big& a, const Big& b)
{
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Big add(const Big& a, const Big& b)
{
    Big out(std::max(a.size(), b.size()) + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        const std::uint64_t v = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
        out[i] = static_cast<std::uint32_t>(v);
        carry = v >> 32;
    }
    out.back() = static_cast<std::uint32_t>(carry);
    trim(out);
    return out;
}

// a - b for a >= b.
Big sub(const Big& a, const Big& b)
{
    Big out(a);
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int64_t v = static_cast<std::int64_t>(out[i]) - (i < b.size() ? b[i] : 0) - borrow;
        borrow = v < 0 ? 1 : 0;
        if (v < 0) v += (static_cast<std::int64_t>(1) << 32);
        out[i] = static_cast<std::uint32_t>(v);
    }
    trim(out);
    return out;
}

// A number exactly: ± m × 2^p2 × 10^p10.
struct Exact {
    bool negative = false;
    Big m;
    long long p2 = 0;
    long long p10 = 0;
};

template <class T>
Exact binaryOf(T v)
{
    Exact e;
    e.negative = std::signbit(v);
    if (v == 0) return e;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(static_cast<double>(v)), &exponent);
    unsigned long long m = static_cast<unsigned long long>(std::ldexp(fraction, 64));
    // Without its low zero bits (-100 as -25 * 2^2, not as a 64-bit number
    // times 2^-57): a common grid with it is no finer than the numbers need.
    const int zeros = __builtin_ctzll(m);
    e.m = fromWide(m >> zeros);
    e.p2 = static_cast<long long>(exponent) - 64 + zeros;
    return e;
}

Exact decimalOf(bool negative, const std::string& digits, long long exp10)
{
    Exact e;
    e.negative = negative;
    std::uint32_t chunk = 0;
    int inChunk = 0;
    static const std::uint32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                            1000000000};
    for (char c : digits) {
        chunk = chunk * 10 + static_cast<std::uint32_t>(c - '0');
        if (++inChunk == 9) {
            mulSmall(e.m, 1000000000U);
            addSmall(e.m, chunk);
            chunk = 0;
            inChunk = 0;
        }
    }
    if (inChunk != 0) {
        mulSmall(e.m, kPowers[inChunk]);
        addSmall(e.m, chunk);
    }
    trim(e.m);
    e.p10 = exp10;
    return e;
}

// The shortest decimal text that reads back as v.
template <class T>
Exact shortestOf(T v)
{
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
    const std::string s(text, written.ptr);
    const std::size_t e = s.find('e');
    std::string digits;
    long long afterPoint = 0;
    bool point = false;
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] == '.') {
            point = true;
        } else if (s[i] >= '0' && s[i] <= '9') {
            digits.push_back(s[i]);
            if (point) ++afterPoint;
        }
    }
    return decimalOf(std::signbit(v), digits, std::stoll(s.substr(e + 1)) - afterPoint);
}

// The number a weight or an offset stands for: its shortest decimal text
// (0.1, not its binary neighbour), except a whole number, which stands for
// itself. A float holds the offset -2147483648 exactly, and its shortest
// text, -2.1474836e9, lies 48 below it: several steps of a weight of 7,
// which would put the offset's own value below the raw number 0.
template <class T>
bool standsForItself(T v)
{
    return std::isfinite(v) && std::trunc(v) == v;
}

template <class T>
Exact writtenOf(T v)
{
    return standsForItself(v) ? binaryOf(v) : shortestOf(v);
}

// The three numbers brought onto one grid: whole numbers in the same units,
// each then with the grid's exponents (a zero keeps its own: it has no
// digits to scale).
void toCommonGrid(Exact* numbers[3])
{
    long long p2 = 0, p10 = 0;
    bool first = true;
    for (int i = 0; i < 3; ++i) {
        if (numbers[i]->m.empty()) continue;
        p2 = first ? numbers[i]->p2 : std::min(p2, numbers[i]->p2);
        p10 = first ? numbers[i]->p10 : std::min(p10, numbers[i]->p10);
        first = false;
    }
    for (int i = 0; i < 3; ++i) {
        if (numbers[i]->m.empty()) continue;
        shiftLeft(numbers[i]->m, numbers[i]->p2 - p2);
        mulPow10(numbers[i]->m, numbers[i]->p10 - p10);
        numbers[i]->p2 = p2;
        numbers[i]->p10 = p10;
    }
}

// a / b from the top 96 bits of each (within a few parts in 2^63).
long double ratioOf(const Big& a, const Big& b)
{
    auto leading = [](const Big& x, long long* shift) {
        long double v = 0;
        const std::size_t top = x.size() < 3 ? 0 : x.size() - 3;
        for (std::size_t i = x.size(); i-- > top;) v = v * 4294967296.0L + x[i];
        *shift = static_cast<long long>(top) * 32;
        return v;
    };
    long long sa = 0, sb = 0;
    const long double ma = leading(a, &sa), mb = leading(b, &sb);
    const long long shift = std::max<long long>(-20000, std::min<long long>(20000, sa - sb));
    return std::ldexp(ma / mb, static_cast<int>(shift));
}

// |q| = |v - o| / |w| exactly: its whole part and the comparison of |q|
// with that whole part plus one half (-1 below, 0 on it, 1 above); false
// when the whole part reaches 2^65.
struct Quotient {
    bool negative = false;
    unsigned __int128 whole = 0;
    int half = 0;
};

bool quotientOf(Exact v, Exact o, Exact w, Quotient* out)
{
    Exact* numbers[3] = {&v, &o, &w};
    toCommonGrid(numbers);
    // d = v - o with its sign.
    Big d;
    bool negative = false;
    if (v.negative != o.negative) {
        d = add(v.m, o.m);
        negative = v.negative;
    } else if (compare(v.m, o.m) >= 0) {
        d = sub(v.m, o.m);
        negative = v.negative;
    } else {
        d = sub(o.m, v.m);
        negative = !v.negative;
    }
    out->negative = !d.empty() && (negative != w.negative);
    const Big& c = w.m;
    if (c.empty()) return false;
    const long double limit = 36893488147419103232.0L;  // 2^65
    // The leading digits of the two numbers on their common grid give the
    // whole part within a few steps below 2^65.
    long double guess = d.empty() ? 0 : ratioOf(d, c);
    if (!(guess >= 0)) guess = 0;
    if (guess >= limit) return false;
    unsigned __int128 k = static_cast<unsigned __int128>(guess);
    // k * c <= d < (k + 1) * c, from a guess a few units off at most.
    for (int tries = 0; tries < 64 && k > 0 && compare(mul(fromWide(k), c), d) > 0; ++tries) --k;
    for (int tries = 0; tries < 64 && compare(mul(fromWide(k + 1), c), d) <= 0; ++tries) ++k;
    if (compare(mul(fromWide(k), c), d) > 0 || compare(mul(fromWide(k + 1), c), d) <= 0) return false;
    if (k >= (static_cast<unsigned __int128>(1) << 65)) return false;
    Big twice = d;
    shiftLeft(twice, 1);
    out->whole = k;
    out->half = compare(twice, mul(fromWide(2 * k + 1), c));
    return true;
}

bool rawOfQuotient(const Quotient& q, bool up, unsigned long long* raw)
{
    const unsigned __int128 r = q.whole + (up ? 1 : 0);
    if (q.negative) {
        if (r > (static_cast<unsigned __int128>(1) << 63)) return false;
        *raw = 0ULL - static_cast<unsigned long long>(r);
        return true;
    }
    if (r > static_cast<unsigned __int128>(~0ULL)) return false;
    *raw = static_cast<unsigned long long>(r);
    return true;
}


// The decimal digits of a whole number ("0" for zero).
std::string digitsOf(Big a)
{
    if (a.empty()) return "0";
    std::vector<std::uint32_t> chunks;  // base 10^9, lowest first
    while (!a.empty()) {
        std::uint64_t rest = 0;
        for (std::size_t i = a.size(); i-- > 0;) {
            const std::uint64_t v = (rest << 32) | a[i];
            a[i] = static_cast<std::uint32_t>(v / 1000000000U);
            rest = v % 1000000000U;
        }
        trim(a);
        chunks.push_back(static_cast<std::uint32_t>(rest));
    }
    std::string out = std::to_string(chunks.back());
    for (std::size_t i = chunks.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(chunks[i]);
        out += std::string(9 - part.size(), '0') + part;
    }
    return out;
}

// An exact number as a decimal text: its digits, "e" and a power of ten.
std::string decimalTextOf(Exact e)
{
    if (e.m.empty()) return "0";
    // 2^-n = 5^n * 10^-n: the number as a whole number times a power of ten.
    for (long long n = e.p2; n < 0; ++n) mulSmall(e.m, 5);
    if (e.p2 < 0) e.p10 += e.p2;
    else shiftLeft(e.m, e.p2);
    return (e.negative ? "-" : "") + digitsOf(e.m) + "e" + std::to_string(e.p10);
}

// The nearest T to an exact number (ties to even): its decimal text read
// by the library, which rounds once.
template <class T>
T nearestOf(const Exact& e)
{
    if (e.m.empty()) return T(0);
    const std::string text = decimalTextOf(e);
    if constexpr (std::is_same_v<T, float>) return std::strtof(text.c_str(), nullptr);
    else return std::strtod(text.c_str(), nullptr);
}

// The shortest decimal text of v, as the nearest number of type X.
template <class X, class T>
X decimalAs(T v)
{
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, v);
    *written.ptr = '\0';
    if constexpr (std::is_same_v<X, long double>) return std::strtold(text, nullptr);
    else return std::strtod(text, nullptr);
}

// Whether v is exactly the number it stands for as a weight or an offset.
template <class T>
bool binaryIsWritten(T v)
{
    if (standsForItself(v)) return true;
    Exact b = binaryOf(v), d = shortestOf(v), none;
    Exact* numbers[3] = {&b, &d, &none};
    toCommonGrid(numbers);
    return compare(b.m, d.m) == 0;
}

// Of a nonzero finite v: its lowest bit's exponent and its bit count from
// there up.
template <class T>
void bitsOf(T v, int* lowest, int* count)
{
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(static_cast<double>(v)), &exponent);
    unsigned long long m = static_cast<unsigned long long>(std::ldexp(fraction, 64));
    const int zeros = __builtin_ctzll(m);
    m >>= zeros;
    *count = 64 - __builtin_clzll(m);
    *lowest = exponent - 64 + zeros;
}

// raw * lsb + offset exactly, the weight and offset as the numbers they
// stand for; `negative` reads the raw number as a 64-bit signed one.
template <class T>
Exact stepOfRaw(unsigned long long raw, bool negative, T offset, T lsb)
{
    Exact w = writtenOf(lsb), o = writtenOf(offset), none;
    Exact* numbers[3] = {&w, &o, &none};
    toCommonGrid(numbers);
    // x = raw * w + o on the common grid.
    const unsigned long long magnitude = negative ? 0ULL - raw : raw;
    Exact x;
    x.p2 = w.p2;
    x.p10 = w.p10;
    Big product2 = mul(fromWide(magnitude), w.m);
    const bool productNegative = negative != w.negative;
    if (productNegative == o.negative) {
        x.m = add(product2, o.m);
        x.negative = o.negative;
    } else if (compare(product2, o.m) >= 0) {
        x.m = sub(product2, o.m);
        x.negative = productNegative;
    } else {
        x.m = sub(o.m, product2);
        x.negative = o.negative;
    }
    return x;
}

// The same rounded once to T (an infinity beyond its range).
template <class T>
T exactStepValue(unsigned long long raw, bool negative, T offset, T lsb)
{
    return nearestOf<T>(stepOfRaw(raw, negative, offset, lsb));
}

}  // namespace

namespace icd_step {

template <class T>
Scale scaleOf(T offset, T lsb)
{
    Scale s;
    s.usable = std::isfinite(offset) && std::isfinite(lsb) && lsb != 0;
    if (!s.usable) {
        s.offset = s.lsb = s.inverse = std::numeric_limits<double>::quiet_NaN();
        return s;
    }
    // (A whole number of T is one of double and long double as well.)
    s.offset = standsForItself(offset) ? static_cast<double>(offset) : decimalAs<double>(offset);
    s.lsb = standsForItself(lsb) ? static_cast<double>(lsb) : decimalAs<double>(lsb);
    s.offsetWide = standsForItself(offset) ? static_cast<long double>(offset) : decimalAs<long double>(offset);
    s.lsbWide = standsForItself(lsb) ? static_cast<long double>(lsb) : decimalAs<long double>(lsb);
    s.inverse = 1 / s.lsb;
    s.wholeUnits = offset == 0 && lsb == 1;
    // The double quotient of a number within 2^-53 of it, less an offset
    // and times the rounded inverse of a weight, each within 2^-53 of its
    // text, lies within 2^-51.4 |offset / lsb| + 2^-50.1 |q| of the exact
    // one; a float's shortest text lies within 2^-24 |value| of it. Four
    // times as much.
    s.reachFixed = std::fabs(s.offset / s.lsb) * kReachPerStep;
    s.halfLessReach = 0.5 - s.reachFixed;
    s.reachPerValue = std::is_same_v<T, float> ? std::ldexp(1.0, -22) / std::fabs(s.lsb) : 0;
    // raw * lsb + offset is exact in T when both are the binary numbers
    // they stand for and the product and sum need no more than T's digits
    // above the lowest bit of the two.
    if (binaryIsWritten(lsb) && binaryIsWritten(offset)) {
        constexpr int digits = std::numeric_limits<T>::digits;
        int low = 0, count = 0;
        bitsOf(lsb, &low, &count);
        long double below = std::ldexp(1.0L, digits - count);
        if (offset != 0) {
            int offsetLow = 0, offsetCount = 0;
            bitsOf(offset, &offsetLow, &offsetCount);
            low = std::min(low, offsetLow);
        }
        const long double room = (std::ldexp(1.0L, digits + low) - std::fabs(static_cast<long double>(offset))) /
                                 std::fabs(static_cast<long double>(lsb));
        below = std::min(below, room);
        const long double most = 4611686018427387904.0L;  // 2^62
        s.exactBelow = !(below >= 1) ? 0 : static_cast<unsigned long long>(std::min(below, most));
        s.exactSpan = s.exactBelow == 0 ? 0 : 2 * s.exactBelow - 1;
    }
    return s;
}

template <class T>
bool stepValueExactly(const Scale& scale, unsigned long long raw, bool negative, T offset, T lsb, T* value)
{
    if (!scale.usable) {
        *value = (negative ? static_cast<T>(static_cast<long long>(raw)) : static_cast<T>(raw)) * lsb + offset;
        return true;
    }
    // In long double, within 2^-62 of the exact value: rounded to T where
    // that reach holds no point halfway between two values of T.
    const long double r = negative ? static_cast<long double>(static_cast<long long>(raw))
                                   : static_cast<long double>(raw);
    const long double product = r * scale.lsbWide;
    const long double near = product + scale.offsetWide;
    const long double reach = (std::fabs(product) + std::fabs(scale.offsetWide)) * std::ldexp(1.0L, -60);
    const T low = static_cast<T>(near - reach), high = static_cast<T>(near + reach);
    if (low == high) {
        if (!std::isfinite(low)) return false;
        *value = low;
        return true;
    }
    const T v = exactStepValue(raw, negative, offset, lsb);
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}

namespace {

// Whether `value` is the value of the step its binary value rounds to, and
// not of the step a decimal tie of its shortest text rounds to. Where
// values lie nearly a step apart or further, the value of a step can have
// a tie for its shortest text; it is that step's value all the same, and
// encodes to that step again.
template <class T>
bool isValueOfBinaryStep(T value, T offset, T lsb, const Quotient& binary, const Quotient& tie)
{
    unsigned long long binaryRaw = 0, tieRaw = 0;
    if (!rawOfQuotient(binary, binary.half >= 0, &binaryRaw) || !rawOfQuotient(tie, true, &tieRaw) ||
        binaryRaw == tieRaw)
        return false;
    const auto valueOf = [&](const Quotient& q, unsigned long long r) {
        return exactStepValue(r, q.negative && r != 0, offset, lsb);
    };
    return valueOf(binary, binaryRaw) == value && !(valueOf(tie, tieRaw) == value);
}

}  // namespace

template <class T>
bool roundExactly(T value, T offset, T lsb, const IcdNumberText* text, unsigned long long* raw)
{
    if (!std::isfinite(value) || !std::isfinite(offset) || !std::isfinite(lsb) || lsb == 0) return false;
    // The number as written: a decimal text, or a whole number in another
    // base that 64 bits hold; otherwise its shortest decimal text.
    const bool written = text != nullptr && (!text->based || !text->tooLarge);
    Exact number;
    if (written)
        number = text->based ? decimalOf(text->negative, std::to_string(text->magnitude), 0)
                             : decimalOf(text->negative, text->digits, text->exp10);
    else
        number = shortestOf(value);
    const Exact o = writtenOf(offset), w = writtenOf(lsb);
    Quotient decimal;
    const bool decimalKnown = quotientOf(number, o, w, &decimal);
    if (written) return decimalKnown && rawOfQuotient(decimal, decimal.half >= 0, raw);
    // A value without its text is its binary value, with the weight and the
    // offset as written, but on a decimal tie next to it (far from it, its
    // shortest text is no tie of its own).
    Quotient binary;
    const bool binaryKnown = quotientOf(binaryOf(value), o, w, &binary);
    if (decimalKnown && decimal.half == 0 &&
        (!binaryKnown || (decimal.whole + 1 >= binary.whole && binary.whole + 1 >= decimal.whole)) &&
        !(binaryKnown && isValueOfBinaryStep(value, offset, lsb, binary, decimal)))
        return rawOfQuotient(decimal, true, raw);
    return binaryKnown && rawOfQuotient(binary, binary.half >= 0, raw);
}

template <class T>
std::string exactStepText(unsigned long long raw, bool negative, T offset, T lsb)
{
    return decimalTextOf(stepOfRaw(raw, negative, offset, lsb));
}

template Scale scaleOf<float>(float, float);
template Scale scaleOf<double>(double, double);
template bool stepValueExactly<float>(const Scale&, unsigned long long, bool, float, float, float*);
template bool stepValueExactly<double>(const Scale&, unsigned long long, bool, double, double, double*);
template bool roundExactly<float>(float, float, float, const IcdNumberText*, unsigned long long*);
template bool roundExactly<double>(double, double, double, const IcdNumberText*, unsigned long long*);
template std::string exactStepText<float>(unsigned long long, bool, float, float);
template std::string exactStepText<double>(unsigned long long, bool, double, double);

}  // namespace icd_step
