#include "MyIntValidator.h"

#include <algorithm>
#include <limits>

namespace {

using Wide = unsigned __int128;

// The distance of a value from zero, exact also for the lowest 64-bit value.
quint64 magnitude(qint64 value) {
    return value < 0 ? quint64(-(value + 1)) + 1 : quint64(value);
}

int digitValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Whether appending one or more digits to a number of magnitude `typed`
// can give a magnitude within [low, high]. After k more digits the
// magnitude lies in [typed * base^k, typed * base^k + base^k - 1].
bool digitsCanReach(quint64 typed, int base, quint64 low, quint64 high) {
    if (low > high) return false;
    for (Wide span = base;; span *= base) {
        const Wide lowest = Wide(typed) * span;
        if (lowest > high) return false;
        if (lowest + span - 1 >= low) return true;
    }
}

}  // namespace

MyIntValidator::MyIntValidator(qint64 bottom, qint64 top, QObject* parent)
    : QValidator(parent),
      _negativeAllowed(bottom < 0),
      _unsigned(false),
      _base(10),
      _signedBottom(bottom),
      _signedTop(top) {}

MyIntValidator::MyIntValidator(quint64 bottom, quint64 top, int base, QObject* parent)
    : QValidator(parent),
      _negativeAllowed(false),
      _unsigned(true),
      _base(base == 16 ? 16 : 10),
      _unsignedBottom(bottom),
      _unsignedTop(top) {}

MyIntValidator::~MyIntValidator() = default;

QValidator::State MyIntValidator::validate(QString& input, int&) const {
    if (_base == 16 && input.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
        return Intermediate;
    if (input.isEmpty()) return Intermediate;
    if (_negativeAllowed && input == QLatin1String("-")) return Intermediate;
    if (inRange(input)) return Acceptable;
    return canGrowIntoRange(input) ? Intermediate : Invalid;
}

// QString's integer reading is locale-free; in base 16 it takes "0x" too.
bool MyIntValidator::inRange(const QString& input) const {
    bool ok = false;
    if (_unsigned) {
        const quint64 value = input.toULongLong(&ok, _base);
        return ok && _unsignedBottom <= value && value <= _unsignedTop;
    }
    const qint64 value = input.toLongLong(&ok, _base);
    return ok && _signedBottom <= value && value <= _signedTop;
}

// Text of the form [-][0x]digits whose continuation by more digits can still
// land within the limits.
bool MyIntValidator::canGrowIntoRange(const QString& input) const {
    int at = 0;
    const bool negative = input.startsWith(QLatin1Char('-'));
    if (negative) {
        if (!_negativeAllowed) return false;
        ++at;
    }
    if (_base == 16 && input.midRef(at, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
        at += 2;
    if (at >= input.size()) return false;

    quint64 typed = 0;
    for (; at < input.size(); ++at) {
        const int digit = digitValue(input[at]);
        if (digit < 0 || digit >= _base) return false;
        const Wide next = Wide(typed) * _base + digit;
        if (next > std::numeric_limits<quint64>::max()) return false;
        typed = quint64(next);
    }

    if (_unsigned) return digitsCanReach(typed, _base, _unsignedBottom, _unsignedTop);
    if (negative) {
        // Magnitudes of the negative values within the limits.
        if (_signedBottom >= 0) return false;
        const quint64 low = _signedTop < 0 ? magnitude(_signedTop) : 0;
        return digitsCanReach(typed, _base, low, magnitude(_signedBottom));
    }
    if (_signedTop < 0) return false;
    const quint64 low = quint64(std::max<qint64>(_signedBottom, 0));
    return digitsCanReach(typed, _base, low, quint64(_signedTop));
}
