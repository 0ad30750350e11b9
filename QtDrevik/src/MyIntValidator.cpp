#include "MyIntValidator.h"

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
    // Any other text stays as typed, never refused: the end of the edit reads
    // it whole, and takes it or refuses it then.
    return inRange(input) ? Acceptable : Intermediate;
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
