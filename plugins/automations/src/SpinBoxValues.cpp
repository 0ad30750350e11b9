#include "SpinBoxValues.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace SpinBoxValues {

namespace {
// QDoubleSpinBox's own limit on its decimals.
constexpr int kMostDecimals = 323;
}  // namespace

int decimalsOf(double value)
{
    if (!std::isfinite(value) || value == std::trunc(value))
        return 0;
    // The shortest exact text in scientific form, "d.ddde-XX": its fraction
    // digits, moved by the exponent.
    char text[40];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* last = end.ptr;
    const char* e = std::find(static_cast<const char*>(text), last, 'e');
    const char* point = std::find(static_cast<const char*>(text), e, '.');
    const int fraction = point == e ? 0 : static_cast<int>(e - point - 1);
    int exponent = 0;
    if (e != last)
        std::from_chars(e + 1 + (e[1] == '+'), last, exponent);
    return std::clamp(fraction - exponent, 0, kMostDecimals);
}

void showDecimalsOf(QDoubleSpinBox* box, double value)
{
    // Qt keeps the range as it was set, so more decimals bring back digits
    // that fewer decimals had rounded away.
    const int needed = decimalsOf(value);
    if (needed > box->decimals())
        box->setDecimals(needed);
}

bool setFromFile(QDoubleSpinBox* box, const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // A box holds no "nan" or "inf" (Qt reads both): it would show, run and
    // save a number of its range instead.
    if (!ok || !std::isfinite(value)) {
        box->setValue(0);
        return false;
    }
    showDecimalsOf(box, value);
    if (value < box->minimum())
        box->setMinimum(value);
    if (value > box->maximum())
        box->setMaximum(value);
    box->setValue(value);
    return true;
}

bool setFromFile(QSpinBox* box, const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        box->setValue(0);
        return false;
    }
    if (value < box->minimum())
        box->setMinimum(value);
    if (value > box->maximum())
        box->setMaximum(value);
    box->setValue(value);
    return true;
}

}  // namespace SpinBoxValues
