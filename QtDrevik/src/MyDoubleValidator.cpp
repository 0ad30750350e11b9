#include "MyDoubleValidator.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace {

QLocale numberLocale() {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

bool isAsciiDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Whether [low, high] and [bottom, top] meet.
bool meets(double low, double high, double bottom, double top) {
    return low <= top && high >= bottom;
}

}  // namespace

MyDoubleValidator::MyDoubleValidator(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent) {
    setLocale(numberLocale());
}

MyDoubleValidator::~MyDoubleValidator() = default;

QValidator::State MyDoubleValidator::validate(QString& input, int&) const {
    if (input.isEmpty()) return Intermediate;
    if (isNegativeAllowed() && input == QLatin1String("-")) return Intermediate;

    const QChar point = locale().decimalPoint();
    // Trace of every text that reaches the number checks.
    std::cout << input.toLocal8Bit().constData() << ' '
              << QString(point).toLocal8Bit().constData() << ' '
              << std::to_string(decimals()) << '\n'
              << std::flush;

    const int pointAt = input.indexOf(point);
    if (pointAt >= 0 && input.size() - pointAt - 1 > decimals()) return Invalid;

    bool ok = false;
    const double value = locale().toDouble(input, &ok);
    if (ok && bottom() <= value && value <= top()) return Acceptable;  // NaN fails here
    if (hasExponent(input)) return Intermediate;
    return canGrowIntoRange(input) ? Intermediate : Invalid;
}

// Text of the form [-]digits[.digits]e[sign][digits] (the exponent begun or
// whole): its value moves with every digit of the exponent, so it stays as
// typed until it is whole and within the limits.
bool MyDoubleValidator::hasExponent(const QString& input) const {
    const QString point = QRegularExpression::escape(QString(locale().decimalPoint()));
    const QRegularExpression form(QStringLiteral("^%1(\\d+(%2\\d*)?|%2\\d+)[eE][+-]?\\d*$")
                                      .arg(isNegativeAllowed() ? QStringLiteral("-?") : QString(), point));
    return form.match(input).hasMatch();
}

// Text of the form [-]digits[.digits] (the point alone included) whose
// continuation by more digits, or by the point and digits, can still land
// within the limits. Works on magnitudes: a negative text grows downwards.
bool MyDoubleValidator::canGrowIntoRange(const QString& input) const {
    const QChar point = locale().decimalPoint();
    int at = 0;
    const bool negative = input.startsWith(QLatin1Char('-'));
    if (negative) {
        if (!isNegativeAllowed()) return false;
        ++at;
    }
    QString digits;  // the typed number, without sign, in the validator's locale
    int fractionDigits = -1;  // -1 while no point was typed
    for (; at < input.size(); ++at) {
        const QChar c = input[at];
        if (isAsciiDigit(c)) {
            digits += c;
            if (fractionDigits >= 0) ++fractionDigits;
        } else if (c == point && fractionDigits < 0) {
            digits += point;
            fractionDigits = 0;
        } else {
            return false;
        }
    }
    if (digits.isEmpty()) return false;

    // Magnitudes that the limits allow for this sign.
    const double low = negative ? std::max(-top(), 0.0) : std::max(bottom(), 0.0);
    const double high = negative ? -bottom() : top();
    if (low > high) return false;

    bool ok = false;
    const double typed =
        digits == QString(point) ? 0.0 : locale().toDouble(digits, &ok);
    if (digits != QString(point) && !ok) return false;

    const int places = std::max(decimals(), 0);
    const double smallestStep = std::pow(10.0, -places);
    if (fractionDigits >= 0) {
        // Only more fraction digits can follow.
        if (fractionDigits >= places) return false;
        return meets(typed, typed + std::pow(10.0, -fractionDigits) - smallestStep, low, high);
    }
    // k more integer digits, then possibly a point and fraction digits.
    for (double span = 1; std::isfinite(span); span *= 10) {
        const double lowest = typed * span;
        if (lowest > high) return false;
        if (meets(lowest, lowest + span - smallestStep, low, high)) return true;
    }
    return false;
}
