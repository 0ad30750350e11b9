/*
 * A double spin box that shows and reads numbers in its field's own text form, with the locale's
 * decimal point. Typed text goes through numberOf, for judging it as well as for turning it into a
 * value.
 */
#include "NumberBox.h"

#include <QLocale>

#include <cmath>

#include "FieldNumberText.h"
#include "QICDFieldSpinBox.h"
#include "QICDTypedEntry.h"

NumberBox::NumberBox(const ICDGenericMessageField* field, QWidget* parent) : QDoubleSpinBox(parent), _field(field) {}

QString NumberBox::textFromValue(double value) const
{
    QString text = QString::fromStdString(fieldNumberText(_field, value));
    text.replace(QLatin1Char('.'), locale().decimalPoint());
    return text;
}

double NumberBox::valueFromText(const QString& text) const
{
    // The text shown for the value reads as the value itself: a float's
    // shortest text is not the double the box holds.
    if (text == prefix() + textFromValue(value()) + suffix())
        return value();
    double number = 0;
    return numberOf(text, &number) ? number : value();
}

QValidator::State NumberBox::validate(QString& input, int&) const
{
    double number = 0;
    if (input == prefix() + textFromValue(value()) + suffix() ||
        (numberOf(input, &number) && minimum() <= number && number <= maximum()))
        return QValidator::Acceptable;
    // Unreadable or out-of-range text is Intermediate, not Invalid, so that typing is not blocked
    // halfway to a good number.
    return QValidator::Intermediate;
}

bool NumberBox::numberOf(const QString& text, double* value) const
{
    QString plain;
    if (!fieldNumberText(QICDTypedEntry::withoutAffixes(text, prefix(), suffix()), locale(), &plain))
        return false;
    bool ok = false;
    // The C locale reads '.' as the decimal point whatever the box's locale is. Infinity and NaN
    // are refused next.
    const double number = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}
