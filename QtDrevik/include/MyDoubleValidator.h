#pragma once

#include <QDoubleValidator>

// Decides, keystroke by keystroke, what a line edit bound to a float or
// double field accepts: a number within bottom()..top() with at most
// decimals() digits after the point. A leading minus is allowed when bottom()
// is negative. Text that can still grow into the limits by typing more
// digits or the point is Intermediate, and so is a number with an exponent
// on its way.
//
// The validator reads numbers in the C locale whatever the application's
// locale, with the point as decimal separator and no group separators.
class MyDoubleValidator : public QDoubleValidator {
public:
    MyDoubleValidator(double bottom, double top, int decimals, QObject* parent);
    ~MyDoubleValidator() override;

    State validate(QString& input, int& pos) const override;

    bool isNegativeAllowed() const { return bottom() < 0; }

private:
    bool canGrowIntoRange(const QString& input) const;
    bool hasExponent(const QString& input) const;
};
