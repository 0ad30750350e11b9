#include "MyDoubleValidator.h"

#include <iostream>
#include <string>

namespace {

QLocale numberLocale() {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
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

    // Any text that is not a number within the limits stays as typed, never
    // refused: the end of the edit reads it whole, and takes it or refuses it
    // then.
    const int pointAt = input.indexOf(point);
    if (pointAt >= 0 && input.size() - pointAt - 1 > decimals()) return Intermediate;

    bool ok = false;
    const double value = locale().toDouble(input, &ok);
    return ok && bottom() <= value && value <= top() ? Acceptable : Intermediate;  // NaN fails here
}
