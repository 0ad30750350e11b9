#include "QICDFieldSpinBox.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

#include <cfloat>
#include <cmath>

namespace {

// A number on the way to being typed: sign, digits with at most one point,
// and an exponent begun or whole.
bool isNumberPrefix(const QString& text)
{
    static const QRegularExpression prefix(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d*)([eE][+-]?\\d*)?$"));
    return prefix.match(text).hasMatch();
}

}  // namespace

bool fieldNumberText(const QString& typed, const QLocale& locale, QString* out)
{
    const QChar mark = locale.decimalPoint();
    // Only the locale's decimal mark is one; the other of point and comma,
    // and any group separator, is no part of a number here.
    for (const QChar c : typed) {
        if ((c == QLatin1Char('.') || c == QLatin1Char(',') || c == locale.groupSeparator()) && c != mark)
            return false;
    }
    *out = typed;
    out->replace(mark, QLatin1Char('.'));
    return true;
}

QICDFieldSpinBox::QICDFieldSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {}

void QICDFieldSpinBox::bindField(QObject* owner, ICDGenericMessageField* field)
{
    _probe = QICDFieldValueProbe(field);
    _owner = _probe.isAvailable() ? owner : nullptr;
    // The box rounds every value it is given to its decimals: with as many
    // as a double can have, it keeps each value as the field holds it.
    if (isBound())
        setDecimals(DBL_MAX_10_EXP + DBL_DIG);
}

QString QICDFieldSpinBox::withoutAffixes(const QString& text) const
{
    QString core = text;
    if (!prefix().isEmpty() && core.startsWith(prefix()))
        core.remove(0, prefix().size());
    if (!suffix().isEmpty() && core.endsWith(suffix()))
        core.chop(suffix().size());
    return core.trimmed();
}

bool QICDFieldSpinBox::fieldText(const QString& text, QString* out) const
{
    return fieldNumberText(withoutAffixes(text), locale(), out);
}

bool QICDFieldSpinBox::heldValueOf(const QString& text, double* value) const
{
    QString plain;
    return isBound() && fieldText(text, &plain) && _probe.heldNumberFor(plain.toStdString(), value);
}

bool QICDFieldSpinBox::showsValueText() const
{
    return lineEdit()->text() == prefix() + textFromValue(value()) + suffix();
}

void QICDFieldSpinBox::showValueText()
{
    if (!showsValueText())
        lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
}

QValidator::State QICDFieldSpinBox::validate(QString& input, int& pos) const
{
    if (!isBound())
        return QDoubleSpinBox::validate(input, pos);
    QString plain;
    if (!fieldText(input, &plain))
        return QValidator::Invalid;
    double value = 0;
    if (_probe.heldNumberFor(plain.toStdString(), &value) && minimum() <= value && value <= maximum())
        return QValidator::Acceptable;
    // Kept as typed: an entry on its way, or one the field refuses, which
    // the end of the edit takes back.
    if (plain.isEmpty() || isNumberPrefix(plain))
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

double QICDFieldSpinBox::valueFromText(const QString& text) const
{
    if (!isBound())
        return QDoubleSpinBox::valueFromText(text);
    double held = 0;
    return heldValueOf(text, &held) ? held : value();
}

QString QICDFieldSpinBox::textFromValue(double value) const
{
    if (!isBound())
        return QDoubleSpinBox::textFromValue(value);
    QString text = QString::fromStdString(_probe.textOfNumber(value));
    text.replace(QLatin1Char('.'), locale().decimalPoint());
    return text;
}

void QICDFieldSpinBox::fixup(QString& input) const
{
    if (!isBound())
        QDoubleSpinBox::fixup(input);
}

void QICDFieldSpinBox::stepBy(int steps)
{
    if (!isBound()) {
        QDoubleSpinBox::stepBy(steps);
        return;
    }
    // An entry being typed is taken first; one that is not a value of the
    // field is not stepped from.
    QString typed = lineEdit()->displayText();
    int pos = lineEdit()->cursorPosition();
    if (validate(typed, pos) != QValidator::Acceptable) {
        interpretText();
        return;
    }
    interpretText();
    const double from = value();
    // A step finer than the field's type can tell apart (a float's steps of
    // 1e-7 near 200) rounds back to the same value: the step grows until it
    // reaches the next value the field holds.
    double next = from;
    for (double stride = singleStep() * steps; next == from && std::isfinite(stride); stride *= 2) {
        next = from + stride;
        // An end is left for the other one only from the end itself.
        if (next > maximum())
            next = wrapping() && from >= maximum() ? minimum() : maximum();
        else if (next < minimum())
            next = wrapping() && from <= minimum() ? maximum() : minimum();
        double held = next;
        if (nearestHeld(next, &held) && minimum() <= held && held <= maximum())
            next = held;
        if (stride == 0)
            break;
    }
    setStepped(next);
    selectAll();
}

// Qt tells a new value only where it differs from the old one by more than
// a relative 1e-12: a step of 0.001 near 4.5e9 would change what the box
// shows and tell nobody, and the field would never take it. Such a step is
// told as Qt tells any other.
void QICDFieldSpinBox::setStepped(double next)
{
    const double from = value();
    bool told = false;
    const QMetaObject::Connection watch =
        connect(this, &QDoubleSpinBox::textChanged, this, [&told] { told = true; });
    setValue(next);
    disconnect(watch);
    if (told || value() == from)
        return;
    emit textChanged(lineEdit()->displayText());
    emit valueChanged(value());
}

QWidget* QICDFormLoader::createWidget(const QString& className, QWidget* parent, const QString& name)
{
    if (className == QLatin1String("QDoubleSpinBox")) {
        auto* box = new QICDFieldSpinBox(parent);
        box->setObjectName(name);
        return box;
    }
    return QUiLoader::createWidget(className, parent, name);
}
