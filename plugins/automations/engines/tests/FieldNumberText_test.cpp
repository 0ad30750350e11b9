// Numbers in warnings as the field of each type shows them: in the fewest
// characters that read back the number, never hundreds of digits.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FieldNumberText.h"
#include "ICDNumericMessageField.h"

namespace {

TEST(FieldNumberText, TheShortestTextOfEachKind)
{
    const ICDNumericMessageField<short> shortField(0, 16, "s", -32768, 32767, 1, 0, false);
    const ICDNumericMessageField<unsigned int> uintField(0, 32, "u", 0, 4294967295u, 1, 0, false);
    const ICDNumericMessageField<float> floatField(0, 32, "f", -1000, 1000, 0.1f, 0, false);
    const ICDNumericMessageField<double> doubleField(0, 32, "d", -1000, 1000, 0.1, 0, false);
    struct Case {
        const ICDGenericMessageField* field;
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {&shortField, 40000, "40000"},
        {&shortField, 100000, "100000"},  // every digit, where a double's shortest is "1e+05"
        {&shortField, -32768, "-32768"},
        {&shortField, -0.0, "0"},
        {&shortField, 1e308, "1e+308"},  // not 309 digits
        {&shortField, 2.5, "2.5"},
        {&uintField, 4294967295.0, "4294967295"},
        {&floatField, static_cast<double>(0.1f), "0.1"},  // the float's own text
        {&floatField, 0.1, "0.1"},
        {&floatField, 1e300, "1e+300"},  // beyond a float: a double's text
        {&doubleField, 0.30000000000000004, "0.30000000000000004"},
        {&doubleField, 1e-7, "1e-07"},
        {nullptr, 12345.5, "12345.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fieldNumberText(c.field, c.value), c.text) << c.value;
}

}  // namespace
