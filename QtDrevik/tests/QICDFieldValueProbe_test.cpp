// The value probe the refresh uses to pass by unchanged numeric fields: it
// must give exactly the field's own text for every value it reads, and must
// stay away from every field whose text is not that formatting alone.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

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
