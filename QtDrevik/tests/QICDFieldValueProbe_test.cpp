// The value probe the refresh uses to pass by unchanged numeric fields: it
// must give exactly the field's own text for every value it reads, and must
// stay away from every field whose text is not that formatting alone.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BinderTestSupport.h"
#include "ICDNumericMessageField.h"
#include "QICDFieldValueProbe.h"
#include "QICDNumericMessageField.h"

using namespace bindertest;

namespace {

// A field of type T as wide as T, scaled 1:1, in the core's class or the Qt
// layer's.
template <template <class> class Field, class T>
std::unique_ptr<ICDGenericMessageField> numericField()
{
    const bool floating = std::is_floating_point_v<T>;
    const T low = floating ? T(-1e6) : std::numeric_limits<T>::lowest();
    const T high = floating ? T(1e6) : std::numeric_limits<T>::max();
    const unsigned int bits = floating ? 64 : static_cast<unsigned int>(sizeof(T) * 8);
    return std::make_unique<Field<T>>(0, bits, "value", low, high, T(1), T(0), false);
}

template <class T>
std::string describe(T value)
{
    std::ostringstream out;
    out.precision(20);
    out << +value;
    return out.str();
}

// Sets every value in turn and compares the text the probe makes from its
// reading with the field's own text.
template <template <class> class Field, class T>
void expectProbeTextIsFieldText(std::initializer_list<T> values)
{
    auto field = numericField<Field, T>();
    QICDFieldValueProbe probe(field.get());
    ASSERT_TRUE(probe.isAvailable()) << typeid(*field).name();
    for (T value : values) {
        ASSERT_TRUE(field->set(value)) << describe(value);
        EXPECT_EQ(probe.textOf(probe.read()), field->get()) << typeid(*field).name() << " " << describe(value);
    }
}

template <template <class> class Field>
void expectProbeTextIsFieldTextForEveryType()
{
    using LL = long long;
    using ULL = unsigned long long;
    expectProbeTextIsFieldText<Field, short>({0, -1, 7, -32768, 32767});
    expectProbeTextIsFieldText<Field, unsigned short>({0, 1, 65535});
    expectProbeTextIsFieldText<Field, int>({0, -1, 123456789, std::numeric_limits<int>::min()});
    expectProbeTextIsFieldText<Field, unsigned int>({0u, 1u, 4294967295u});
    // long and unsigned long hold 32-bit values on every platform here.
    expectProbeTextIsFieldText<Field, long>({0L, -1L, 2147483647L, -2147483647L - 1});
    expectProbeTextIsFieldText<Field, unsigned long>({0UL, 4294967295UL});
    // Neighbours a double cannot tell apart.
    expectProbeTextIsFieldText<Field, LL>({LL(0), LL(-1), LL(9007199254740993), LL(9007199254740992),
                                           std::numeric_limits<LL>::min(), std::numeric_limits<LL>::max()});
    expectProbeTextIsFieldText<Field, ULL>({ULL(0), ULL(18446744073709551615ULL), ULL(9007199254740993)});
    expectProbeTextIsFieldText<Field, float>({0.0f, -0.0f, 0.1f, -1.5f, 1e-30f, 999999.94f});
    // -0 and 0 read differently; the last two differ beyond the twelve
    // digits the text shows.
    expectProbeTextIsFieldText<Field, double>({0.0, -0.0, 0.1, -123456.789012345, 2.5e-300, 1.0000000000001,
                                               1.0000000000002});
}

}  // namespace

TEST(QICDFieldValueProbe, TextOfEveryReadingIsTheFieldsOwnText)
{
    expectProbeTextIsFieldTextForEveryType<ICDNumericMessageField>();
    expectProbeTextIsFieldTextForEveryType<QICDNumericMessageField>();
}

TEST(QICDFieldValueProbe, OnlyFieldsWhoseTextIsTheirFormattedValueHaveOne)
{
    for (Kind kind : {Kind::Enum, Kind::Boolean, Kind::String}) {
        auto field = makeField(kind, false);
        EXPECT_FALSE(QICDFieldValueProbe(field.get()).isAvailable()) << kindName(kind);
    }
    Tagged tagged;
    EXPECT_FALSE(QICDFieldValueProbe(&tagged).isAvailable());
    EXPECT_FALSE(QICDFieldValueProbe(nullptr).isAvailable());
    for (Kind kind : {Kind::Short, Kind::UInt, Kind::Long64, Kind::ULong64, Kind::Double}) {
        auto field = makeField(kind, true);
        EXPECT_TRUE(QICDFieldValueProbe(field.get()).isAvailable()) << kindName(kind);
    }
}

// What the field would hold for a number typed is what it holds once set to
// it: its own steps and rounding (integer types truncate, floating ones round
// to the nearest step), never the number as typed.
TEST(QICDFieldValueProbe, HeldForATextIsWhatASetOfItLeaves)
{
    struct Case {
        const char* what;
        std::function<ICDGenericMessageField*()> make;
        std::vector<const char*> texts;
    };
    const std::vector<Case> cases{
        {"unsigned int, 20 bits of weight 4096",
         [] { return new ICDNumericMessageField<unsigned int>(0, 20, "v", 0, 4294967295u, 4096, 0, false); },
         {"9", "9000", "90000", "900000", "4294963200", "4294963199"}},
        {"int, weight 16",
         [] { return new QICDNumericMessageField<int>(0, 16, "v", -1000, 1000, 16, 0, false); },
         {"-1", "-37", "100", "31", "0x10", " 1e2 ", "12.5"}},
        {"double, weight 0.25",
         [] { return new ICDNumericMessageField<double>(0, 16, "v", 0, 16383.75, 0.25, 0, false); },
         {"0.7", "0.2", "1.7", "33.7", "16383.75"}},
        {"float, weight 0.125, offset -10",
         [] { return new QICDNumericMessageField<float>(0, 16, "v", -10, 100, 0.125f, -10, false); },
         {"0.3", "-9.99", "0.1", "0x10", "1.5e1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ICDGenericMessageField> field(c.make());
        std::unique_ptr<ICDGenericMessageField> twin(c.make());
        QICDFieldValueProbe probe(field.get());
        QICDFieldValueProbe twinProbe(twin.get());
        ASSERT_TRUE(probe.isAvailable());
        for (const char* text : c.texts) {
            ASSERT_TRUE(twin->set(std::string(text))) << text;
            std::uint64_t held = 0;
            ASSERT_TRUE(probe.heldFor(text, &held)) << text;
            EXPECT_EQ(probe.textOf(held), twin->get()) << text;
            EXPECT_EQ(held, twinProbe.read()) << text;
        }
        const std::string before = field->get();
        // Refused as a set refuses them (a set reads 0x hexadecimal, blanks
        // around the number and an exponent as above), and no number of the
        // field's type.
        for (const char* text : {"99999999999", "12a", "", "0x", "1e400", "1,5"}) {
            std::uint64_t held = 0;
            EXPECT_FALSE(probe.heldFor(text, &held)) << text;
        }
        EXPECT_EQ(field->get(), before);  // asking sets nothing
    }
}
