#pragma once

#include <QDoubleSpinBox>

class ICDGenericMessageField;

// The double spin box of an automation dialog: it shows the fewest
// characters that read back the value it holds, as the field it drives
// shows a number (a float field's value as a float, "1e-320",
// "1.2345678901234568e+29", "-0.1"), never the digits of a fixed number of
// decimals. Its decimals only keep the values it is given exact.
//
// What a user types is read by the dialog at the end of the edit; the box
// itself takes any text that writes one number of its range, exponent
// included, so that Qt's own steps and focus handling find its text a value.
class NumberBox : public QDoubleSpinBox {
public:
    // `field` (may be null: a double) is how values are shown.
    NumberBox(const ICDGenericMessageField* field, QWidget* parent);

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    // The number a text of the box writes, without prefix and suffix, in
    // its locale's form; false for any other text.
    bool numberOf(const QString& text, double* value) const;

    const ICDGenericMessageField* _field;
};
