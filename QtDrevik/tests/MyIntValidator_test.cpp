#include "MyIntValidator.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using State = QValidator::State;
constexpr State I = QValidator::Intermediate;
constexpr State A = QValidator::Acceptable;
constexpr State X = QValidator::Invalid;

struct Row {
    const char* input;
    State expected;
};

void expectStates(const MyIntValidator& validator, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        QString text = QString::fromLatin1(row.input);
        int pos = text.size();
        EXPECT_EQ(validator.validate(text, pos), row.expected) << "input \"" << row.input << '"';
        EXPECT_EQ(text, QString::fromLatin1(row.input));
        EXPECT_EQ(pos, int(std::string(row.input).size()));
    }
}

TEST(MyIntValidator, SignedAroundZero) {
    MyIntValidator v(qint64(-100), qint64(100), nullptr);
    EXPECT_TRUE(v.isNegativeAllowed());
    EXPECT_FALSE(v.isUnsigned());
    EXPECT_EQ(v.base(), 10);
    expectStates(v, {{"", I}, {"-", I}, {"-5", A}, {"0", A}, {"100", A}, {"-100", A},
                     {"101", X}, {"12a", X}, {"--", X}, {"-101", X}, {"1000", X},
                     {"ff", X}, {"1 2", X}});
}

TEST(MyIntValidator, SignedWithoutNegatives) {
    MyIntValidator v(qint64(0), qint64(255), nullptr);
    EXPECT_FALSE(v.isNegativeAllowed());
    expectStates(v, {{"-", X}, {"-1", X}, {"255", A}, {"256", X}});
}

// A lowest value of several digits: every text that more digits can still
// bring into the limits is Intermediate, so a value can be typed.
TEST(MyIntValidator, ValuesThatCanGrowIntoRangeAreIntermediate) {
    MyIntValidator tenToTwenty(qint64(10), qint64(20), nullptr);
    expectStates(tenToTwenty, {{"1", I}, {"2", I}, {"3", X}, {"15", A}, {"0", I},
                               {"21", X}, {"100", X}, {"1 ", X}, {"-1", X}});

    MyIntValidator negative(qint64(-20), qint64(-10), nullptr);
    expectStates(negative, {{"-", I}, {"-1", I}, {"-2", I}, {"-3", X}, {"-15", A},
                            {"-21", X}, {"1", X}, {"15", X}});

    MyIntValidator thousands(quint64(1000), quint64(2000), 10, nullptr);
    expectStates(thousands, {{"1", I}, {"19", I}, {"200", I}, {"201", X}, {"3", X},
                             {"1500", A}, {"0x1", X}});

    MyIntValidator hex(quint64(0x100), quint64(0xfff), 16, nullptr);
    expectStates(hex, {{"f", I}, {"0xf", I}, {"0XF", I}, {"fff", A}, {"1000", X}, {"g", X}});
}

TEST(MyIntValidator, UnsignedHexadecimal) {
    MyIntValidator v(quint64(0), quint64(255), 16, nullptr);
    EXPECT_TRUE(v.isUnsigned());
    EXPECT_FALSE(v.isNegativeAllowed());
    EXPECT_EQ(v.base(), 16);
    EXPECT_EQ(v.unsignedTop(), 255u);
    expectStates(v, {{"0x", I}, {"0X", I}, {"ff", A}, {"0xFF", A}, {"0x0f", A},
                     {"100", X}, {"-", X}, {"-1", X}, {"fg", X}});
}

TEST(MyIntValidator, SixtyFourBitLimits) {
    constexpr quint64 uMax = std::numeric_limits<quint64>::max();
    MyIntValidator full(quint64(0), uMax, 10, nullptr);
    expectStates(full, {{"18446744073709551615", A}, {"18446744073709551616", X},
                        {"99999999999999999999", X}});

    MyIntValidator hexFull(quint64(0), uMax, 16, nullptr);
    expectStates(hexFull, {{"ffffffffffffffff", A}, {"10000000000000000", X}});

    MyIntValidator wide(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                        nullptr);
    expectStates(wide, {{"-9223372036854775808", A}, {"9223372036854775807", A},
                        {"-9223372036854775809", X}, {"9223372036854775808", X}});
}

TEST(MyIntValidator, BaseOtherThanSixteenIsDecimal) {
    MyIntValidator v(quint64(0), quint64(100), 8, nullptr);
    EXPECT_EQ(v.base(), 10);
    expectStates(v, {{"99", A}, {"0x", X}});
}

QApplication& app() {
    static int argc = 1;
    static char name[] = "MyIntValidator_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// What the user sees: a line edit takes a value typed key by key.
TEST(MyIntValidator, LineEditTakesValuesTypedDigitByDigit) {
    app();
    struct Case {
        std::shared_ptr<QLineEdit> edit;
        const char* typed;
        const char* shown;
    };
    auto editWith = [](auto makeValidator) {
        auto edit = std::make_shared<QLineEdit>();
        edit->setValidator(makeValidator(edit.get()));
        return edit;
    };
    const std::vector<Case> cases = {
        {editWith([](QObject* p) { return new MyIntValidator(qint64(10), qint64(20), p); }),
         "15", "15"},
        {editWith([](QObject* p) { return new MyIntValidator(qint64(-20), qint64(-10), p); }),
         "-15", "-15"},
        {editWith([](QObject* p) { return new MyIntValidator(quint64(1000), quint64(2000), 10, p); }),
         "1999", "1999"},
        {editWith([](QObject* p) { return new MyIntValidator(quint64(0x100), quint64(0xfff), 16, p); }),
         "0xabc", "0xabc"},
        {editWith([](QObject* p) { return new MyIntValidator(qint64(10), qint64(20), p); }),
         "35", ""},  // neither key can lead into the limits
    };
    for (const Case& c : cases) {
        QTest::keyClicks(c.edit.get(), QString::fromLatin1(c.typed));
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.shown)) << "typed " << c.typed;
        EXPECT_EQ(c.edit->hasAcceptableInput(), *c.shown != '\0');
    }
}

}  // namespace
