#pragma once

// What the automation dialogs' spin boxes need to hold a value exactly.
//
// A QDoubleSpinBox rounds every value it takes to its number of decimals and
// brings it into its range, and a QSpinBox brings its value into its range.
// The ranges are there for the user's typing; a value read from the
// automations file is what the engine must run and the file must keep, so
// it widens the range and the decimals instead of being changed by them.

#include <QString>

class QDoubleSpinBox;
class QSpinBox;

namespace SpinBoxValues {

// The decimals of the shortest text that reads back as `value` exactly
// (0.001 -> 3, 0.30000000000000004 -> 17, 12345 -> 0, 1.5e-7 -> 8); 0 for
// values that are not finite.
int decimalsOf(double value);

// Raises the box's decimals so that it holds `value` exactly; never lowers them.
void showDecimalsOf(QDoubleSpinBox* box, double value);

// A value from the automations file, as the dialogs' setValueof take it: the
// text read as a number (a double; an integer in base 10), the box's range
// and decimals widened where the value needs it, then the value set. A text
// that does not read, or reads as not-a-number or an infinity (which no box
// holds), sets 0 (brought into the range) and gives false.
bool setFromFile(QDoubleSpinBox* box, const QString& text);
bool setFromFile(QSpinBox* box, const QString& text);

}  // namespace SpinBoxValues
