#include "icdnumbertext.h"

#include <cerrno>
#include <charconv>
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

// The significant digits a text keeps exactly; beyond them a last 1 stands
// for the digits left out when they are not all 0. Every number a field
// compares a text with (a half step of its weight and offset) has far fewer
// digits, so no comparison changes.
constexpr std::size_t kKeptDigits = 1200;
// Texts whose magnitude lies beyond 10^kFarExponent (or below its inverse)
// stand for numbers no field holds (or for a nonzero number below any of
// their steps); they keep a 1 of such a magnitude.
constexpr long long kFarExponent = 800;

// Digits, an optional fraction, an optional exponent; nothing after them.
bool readDecimal(std::string_view s, IcdNumberText* n)
{
    std::size_t i = 0;
    std::size_t digits = 0;
    long long fractionDigits = 0;
    bool sticky = false;
    auto keep = [&](char c) {
        if (n->digits.empty() && c == '0') return;
        if (n->digits.size() < kKeptDigits)
            n->digits.push_back(c);
        else {
            if (c != '0') sticky = true;
            --fractionDigits;  // a digit left out still counts for the point
        }
    };
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits) {
        addDigit(n, 10, static_cast<unsigned>(s[i] - '0'));
        keep(s[i]);
    }
    bool whole = true;
    if (i < s.size() && s[i] == '.') {
        whole = false;
        for (++i; i < s.size() && isDigit(s[i]); ++i, ++digits) {
            keep(s[i]);
            if (!n->digits.empty() || s[i] == '0') ++fractionDigits;
        }
    }
    if (digits == 0) return false;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        whole = false;
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
        const std::size_t first = i;
        for (; i < s.size() && isDigit(s[i]); ++i)
            if (exponent < 1000000000000LL) exponent = exponent * 10 + (s[i] - '0');
        if (i == first) return false;
        if (negativeExponent) exponent = -exponent;
    }
    if (i != s.size()) return false;
    n->whole = whole;
    if (sticky) {
        n->digits.push_back('1');
        ++fractionDigits;
    }
    n->exp10 = exponent - fractionDigits;
    while (!n->digits.empty() && n->digits.back() == '0') {
        n->digits.pop_back();
        ++n->exp10;
    }
    if (n->digits.empty()) {
        n->exp10 = 0;
    } else {
        const long long top = static_cast<long long>(n->digits.size()) + n->exp10;
        if (top > kFarExponent || top < -kFarExponent) {
            n->digits = "1";
            n->exp10 = top > 0 ? kFarExponent + 100 : -kFarExponent - 100;
        }
    }
    return true;
}

// The whole part of a decimal text, |text| truncated toward zero; false
// when it reaches 2^64.
bool wholePart(const IcdNumberText& n, unsigned long long* out)
{
    const long long count = static_cast<long long>(n.digits.size());
    const long long used = count + n.exp10;  // digits before the point
    if (n.digits.empty() || used <= 0) {
        *out = 0;
        return true;
    }
    if (used > 20) return false;
    unsigned __int128 v = 0;
    for (long long k = 0; k < used; ++k) {
        v = v * 10 + (k < count ? static_cast<unsigned>(n.digits[static_cast<std::size_t>(k)] - '0') : 0U);
        if (v > ULLONG_MAX) return false;
    }
    *out = static_cast<unsigned long long>(v);
    return true;
}

// A whole number beyond 64 bits written in octal, as hexadecimal digits (for
// the C library's correctly rounded reading of hexadecimal).
std::string octalAsHex(std::string_view octal)
{
    std::string bits;
    for (char c : octal) {
        const int d = c - '0';
        bits.push_back(static_cast<char>('0' + ((d >> 2) & 1)));
        bits.push_back(static_cast<char>('0' + ((d >> 1) & 1)));
        bits.push_back(static_cast<char>('0' + (d & 1)));
    }
    while (bits.size() % 4 != 0) bits.insert(bits.begin(), '0');
    std::string hex = "0x";
    for (std::size_t k = 0; k < bits.size(); k += 4) {
        const int d = (bits[k] - '0') * 8 + (bits[k + 1] - '0') * 4 + (bits[k + 2] - '0') * 2 + (bits[k + 3] - '0');
        hex.push_back("0123456789abcdef"[d]);
    }
    return hex;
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

namespace {

// ±d1.d2d3... x 10^exponent as to_chars writes it: fixed notation unless
// scientific is shorter.
std::string writtenDecimal(bool negative, const std::string& digits, long long exponent)
{
    std::string scientific = digits.substr(0, 1);
    if (digits.size() > 1) scientific += "." + digits.substr(1);
    const long long magnitude = exponent < 0 ? -exponent : exponent;
    scientific += std::string(exponent < 0 ? "e-" : "e+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    std::string fixed;
    const long long count = static_cast<long long>(digits.size());
    if (exponent < 0)
        fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    else if (exponent + 1 >= count)
        fixed = digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    else
        fixed = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                digits.substr(static_cast<std::size_t>(exponent + 1));
    return (negative ? "-" : "") + (scientific.size() < fixed.size() ? scientific : fixed);
}

// The digits one unit in the last place above `digits` (a carry out of the
// top gives 1 and a higher exponent).
void addUnitInLastPlace(std::string* digits, long long* exponent)
{
    std::size_t i = digits->size();
    while (i > 0 && (*digits)[i - 1] == '9') (*digits)[--i] = '0';
    if (i == 0) {
        *digits = "1" + digits->substr(0, digits->size() - 1);
        ++*exponent;
    } else {
        ++(*digits)[i - 1];
    }
}

// The search of icd_find_text_near, from the exact text of a number:
// `exact` its significant digits (no zeros at either end), `exponent` the
// power of ten of the first one.
bool findTextNear(bool negative, const std::string& exact, long long exponent,
                  const std::function<bool(const std::string&)>& take, std::string* found)
{
    auto offer = [&](std::string digits, long long exp10) {
        digits.erase(digits.find_last_not_of('0') + 1);
        const std::string candidate = writtenDecimal(negative, digits, exp10);
        if (!take(candidate)) return false;
        *found = candidate;
        return true;
    };
    for (std::size_t n = 1; n < exact.size(); ++n) {
        const std::string below = exact.substr(0, n);
        std::string above = below;
        long long aboveExponent = exponent;
        addUnitInLastPlace(&above, &aboveExponent);
        // (Nearer above from a 5 on: an exact half is as near either way.)
        const bool aboveFirst = exact[n] >= '5';
        if (offer(aboveFirst ? above : below, aboveFirst ? aboveExponent : exponent) ||
            offer(aboveFirst ? below : above, aboveFirst ? exponent : aboveExponent))
            return true;
    }
    return offer(exact, exponent);
}

}  // namespace

bool icd_find_text_near(double value, const std::function<bool(const std::string&)>& take, std::string* found)
{
    if (!std::isfinite(value) || value == 0) return false;
    // Every digit of the value: a double's exact decimal expansion has at
    // most 767 significant digits, which a number text keeps whole.
    char text[1100];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 800);
    IcdNumberText exact;
    return icd_read_number_text(std::string_view(text, static_cast<std::size_t>(written.ptr - text)), false,
                                &exact) &&
           icd_find_text_near(exact, take, found);
}

bool icd_find_text_near(const IcdNumberText& number, const std::function<bool(const std::string&)>& take,
                        std::string* found)
{
    if (number.based || number.digits.empty()) return false;
    return findTextNear(number.negative, number.digits,
                        number.exp10 + static_cast<long long>(number.digits.size()) - 1, take, found);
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
        if (number.based && !number.tooLarge) {
            // One rounding, from the exact whole number.
            value = static_cast<T>(number.magnitude);
            if (number.negative) value = -value;
        } else {
            // Decimal texts, and based ones beyond 64 bits written in
            // hexadecimal, read by the C library in one rounding.
            std::string text = number.trimmed;
            if (number.based && text.find_first_of("xX") == std::string::npos) {
                const std::size_t first = text.find_first_not_of("+-0");
                text = (number.negative ? "-" : "") +
                       octalAsHex(std::string_view(text).substr(first == std::string::npos ? text.size() : first));
            }
            if constexpr (std::is_same_v<T, float>)
                value = strtof_l(text.c_str(), nullptr, cLocale());
            else
                value = strtod_l(text.c_str(), nullptr, cLocale());
        }
        // Beyond the type's range (a number too small rounds to zero or a
        // subnormal, as the type holds it).
        if (std::isinf(value)) return false;
        *out = value;
        return true;
    } else {
        constexpr unsigned long long largest = static_cast<unsigned long long>(std::numeric_limits<Fixed>::max());
        // The magnitude toward zero: exact for a whole number, from every
        // digit of the text for one between two whole numbers or written
        // with an exponent.
        unsigned long long m = number.magnitude;
        if (!(number.whole && !number.tooLarge) && (number.based || !wholePart(number, &m))) return false;
        if (!number.negative) {
            if (m > largest) return false;
            *out = static_cast<T>(static_cast<Fixed>(m));
        } else if constexpr (Traits::is_signed) {
            if (m > largest + 1) return false;
            *out = static_cast<T>(static_cast<Fixed>(0 - m));  // two's complement of the magnitude
        } else {
            // Above -1 (-0.5), a negative number is 0 toward zero.
            if (m != 0) return false;
            *out = T(0);
        }
        return true;
    }
}

#define ICD_NUMBER_AS_INSTANCE(T) template bool icd_number_as<T>(const IcdNumberText&, T*);
ICD_FOR_EACH_VALUE_TYPE(ICD_NUMBER_AS_INSTANCE)
#undef ICD_NUMBER_AS_INSTANCE
