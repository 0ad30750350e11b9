#include "icdsteprounding.h"

#include <algorithm>
#include <charconv>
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
    e.m = fromWide(static_cast<unsigned long long>(std::ldexp(fraction, 64)));
    e.p2 = static_cast<long long>(exponent) - 64;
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

// The three numbers brought onto one grid: whole numbers in the same units.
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
    }
}

// |q| = |v - o| / |w| exactly: its whole part and the comparison of |q|
// with that whole part plus one half (-1 below, 0 on it, 1 above); false
// when the whole part reaches 2^65. `guess` is a near whole part.
struct Quotient {
    bool negative = false;
    unsigned __int128 whole = 0;
    int half = 0;
};

bool quotientOf(Exact v, Exact o, Exact w, long double guess, Quotient* out)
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

}  // namespace

namespace icd_step {

template <class T>
bool roundExactly(T value, T offset, T lsb, const IcdNumberText* text, unsigned long long* raw)
{
    if (!std::isfinite(value) || !std::isfinite(offset) || !std::isfinite(lsb) || lsb == 0) return false;
    const long double guess = std::fabs((static_cast<long double>(value) - static_cast<long double>(offset)) /
                                        static_cast<long double>(lsb));
    // The number as written: a decimal text, or a whole number in another
    // base that 64 bits hold; otherwise its shortest decimal text.
    const bool written = text != nullptr && (!text->based || !text->tooLarge);
    Exact number;
    if (written)
        number = text->based ? decimalOf(text->negative, std::to_string(text->magnitude), 0)
                             : decimalOf(text->negative, text->digits, text->exp10);
    else
        number = shortestOf(value);
    Quotient decimal;
    const bool decimalKnown = quotientOf(number, shortestOf(offset), shortestOf(lsb), guess, &decimal);
    if (written) return decimalKnown && rawOfQuotient(decimal, decimal.half >= 0, raw);
    // A value without its text is its binary value but on a decimal tie
    // next to it (far from it, its shortest text is no tie of its own).
    const long double fromGuess = static_cast<long double>(decimal.whole) - std::floor(guess);
    if (decimalKnown && decimal.half == 0 && fromGuess <= 1 && fromGuess >= -1)
        return rawOfQuotient(decimal, true, raw);
    Quotient binary;
    if (!quotientOf(binaryOf(value), binaryOf(offset), binaryOf(lsb), guess, &binary)) return false;
    return rawOfQuotient(binary, binary.half >= 0, raw);
}

template bool roundExactly<float>(float, float, float, const IcdNumberText*, unsigned long long*);
template bool roundExactly<double>(double, double, double, const IcdNumberText*, unsigned long long*);

}  // namespace icd_step
