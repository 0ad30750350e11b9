#pragma once

#include <QDoubleValidator>

// Marks, keystroke by keystroke, whether the text of a line edit bound to a
// float or double field is a number within bottom()..top() with at most
// decimals() digits after the point (Acceptable). It refuses no keystroke:
// any other text is Intermediate and stays as typed; the binder reads the
// whole text once the edit ends, and takes it or refuses it then.
//
// The validator reads numbers in the C locale whatever the application's
// locale, with the point as decimal separator and no group separators.
class MyDoubleValidator : public QDoubleValidator {
public:
    MyDoubleValidator(double bottom, double top, int decimals, QObject* parent);
    ~MyDoubleValidator() override;

    State validate(QString& input, int& pos) const override;

    bool isNegativeAllowed() const { return bottom() < 0; }
};
