#include "icdnumbertext.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c)
{
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Adds one digit to a whole number, noting a magnitude beyond 64 bits; the
// long double follows along for such magnitudes.
void addDigit(IcdNumberText* n, unsigned base, unsigned digit)
{
    n->value = n->value * base + digit;
    if (n->tooLarge) return;
    if (n->magnitude > (ULLONG_MAX - digit) / base)
        n->tooLarge = true;
    else
        n->magnitude = n->magnitude * base + digit;
}

bool readBased(std::string_view digits, unsigned base, IcdNumberText* n)
{
    if (digits.empty()) return false;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return false;
        addDigit(n, base, static_cast<unsigned>(d));
    }
    n->whole = true;
    n->based = true;
    return true;
}

// Digits, an optional fraction, an optional exponent; nothing after them.
bool readDecimal(std::string_view s, IcdNumberText* n)
{
    std::size_t i = 0;
    std::size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits) addDigit(n, 10, static_cast<unsigned>(s[i] - '0'));
    bool whole = true;
    if (i < s.size() && s[i] == '.') {
        whole = false;
        for (++i; i < s.size() && isDigit(s[i]); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        whole = false;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t first = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == first) return false;
    }
    if (i != s.size()) return false;
    n->whole = whole;
    return true;
}

}  // namespace

bool icd_read_number_text(std::string_view text, bool octal, IcdNumberText* out)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    const std::string_view s = text.substr(first, last - first);

    IcdNumberText n;
    n.trimmed = std::string(s);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
    const std::string_view rest = s.substr(i);

    bool ok = false;
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        ok = readBased(rest.substr(2), 16, &n);
    } else if (octal && rest.size() > 1 && rest[0] == '0' &&
               rest.find_first_not_of("0123456789") == std::string_view::npos) {
        ok = readBased(rest.substr(1), 8, &n);
    } else {
        ok = readDecimal(rest, &n);
        if (ok && !n.whole) {
            // The nearest long double of the whole text, read as the C
            // library rounds (an overflow gives an infinity).
            n.value = std::fabs(strtold_l(n.trimmed.c_str(), nullptr, cLocale()));
        }
    }
    if (!ok) return false;
    if (n.negative) n.value = -n.value;
    *out = std::move(n);
    return true;
}

bool icd_rewrite_in_decimal(std::string_view text, std::string* decimal)
{
    IcdNumberText n;
    if (!icd_read_number_text(text, true, &n) || !n.based || n.tooLarge) return false;
    *decimal = (n.negative ? "-" : "") + std::to_string(n.magnitude);
    return true;
}

template <class T>
bool icd_number_as(const IcdNumberText& number, T* out)
{
    using Traits = icd_value_traits<T>;
    using Fixed = typename Traits::fixed_type;
    if constexpr (!Traits::is_integer) {
        T value;
        if (number.based) {
            value = static_cast<T>(number.value);
        } else {
            errno = 0;
            if constexpr (std::is_same_v<T, float>)
                value = strtof_l(number.trimmed.c_str(), nullptr, cLocale());
            else
                value = strtod_l(number.trimmed.c_str(), nullptr, cLocale());
        }
        // Beyond the type's range (a number too small rounds to zero or a
        // subnormal, as the type holds it).
        if (std::isinf(value)) return false;
        *out = value;
        return true;
    } else {
        constexpr unsigned long long largest = static_cast<unsigned long long>(std::numeric_limits<Fixed>::max());
        if (number.whole && !number.tooLarge) {
            const unsigned long long m = number.magnitude;
            if (!number.negative) {
                if (m > largest) return false;
                *out = static_cast<T>(static_cast<Fixed>(m));
            } else if constexpr (Traits::is_signed) {
                if (m > largest + 1) return false;
                *out = static_cast<T>(static_cast<Fixed>(0 - m));  // two's complement of the magnitude
            } else {
                if (m != 0) return false;
                *out = T(0);
            }
            return true;
        }
        // Between two whole numbers, or written with an exponent: toward
        // zero, then within the type's range (long double holds 2^64 - 1).
        const long double t = std::trunc(number.value);
        const long double lowest = Traits::is_signed ? -std::ldexp(1.0L, Traits::bits - 1) : 0.0L;
        const long double above = std::ldexp(1.0L, Traits::is_signed ? Traits::bits - 1 : Traits::bits);
        if (!(t >= lowest && t < above)) return false;
        if constexpr (Traits::is_signed)
            *out = static_cast<T>(static_cast<Fixed>(static_cast<long long>(t)));
        else
            *out = static_cast<T>(static_cast<Fixed>(static_cast<unsigned long long>(t)));
        return true;
    }
}

#define ICD_NUMBER_AS_INSTANCE(T) template bool icd_number_as<T>(const IcdNumberText&, T*);
ICD_FOR_EACH_VALUE_TYPE(ICD_NUMBER_AS_INSTANCE)
#undef ICD_NUMBER_AS_INSTANCE
