#ifndef FIELDNUMBERTEXT_H
#define FIELDNUMBERTEXT_H

#include <string>

class ICDGenericMessageField;

// A number as a field of its type shows it, in the fewest characters that
// read back the same number, with "." as point: a float field's number in
// single precision when it is one, a double field's as a double, an
// integer field's whole number with all its digits. A number no field of
// the type shows (a fraction or a magnitude beyond a double's whole numbers
// on an integer field) is written as a double is, never with hundreds of
// digits ("1e+308").
//
// Used where a warning names the values of an automation against what its
// field holds.
std::string fieldNumberText(const ICDGenericMessageField* field, double value);

#endif  // FIELDNUMBERTEXT_H
