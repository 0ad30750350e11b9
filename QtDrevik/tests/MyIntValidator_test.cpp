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

using IntState = QValidator::State;
constexpr IntState IntI = QValidator::Intermediate;
constexpr IntState IntA = QValidator::Acceptable;
constexpr IntState IntX = QValidator::Invalid;

struct IntRow {
    const char* input;
    IntState expected;
};

void expectIntStates(const MyIntValidator& validator, const std::vector<IntRow>& rows) {
    for (const IntRow& row : rows) {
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
    expectIntStates(v, {{"", IntI}, {"-", IntI}, {"-5", IntA}, {"0", IntA}, {"100", IntA}, {"-100", IntA},
                     {"101", IntX}, {"12a", IntX}, {"--", IntX}, {"-101", IntX}, {"1000", IntX},
                     {"ff", IntX}, {"1 2", IntX}});
}

TEST(MyIntValidator, SignedWithoutNegatives) {
    MyIntValidator v(qint64(0), qint64(255), nullptr);
    EXPECT_FALSE(v.isNegativeAllowed());
    expectIntStates(v, {{"-", IntX}, {"-1", IntX}, {"255", IntA}, {"256", IntX}});
}

// A lowest value of several digits: every text that more digits can still
// bring into the limits is Intermediate, so a value can be typed.
TEST(MyIntValidator, ValuesThatCanGrowIntoRangeAreIntermediate) {
    MyIntValidator tenToTwenty(qint64(10), qint64(20), nullptr);
    expectIntStates(tenToTwenty, {{"1", IntI}, {"2", IntI}, {"3", IntX}, {"15", IntA}, {"0", IntI},
                               {"21", IntX}, {"100", IntX}, {"1 ", IntX}, {"-1", IntX}});

    MyIntValidator negative(qint64(-20), qint64(-10), nullptr);
    expectIntStates(negative, {{"-", IntI}, {"-1", IntI}, {"-2", IntI}, {"-3", IntX}, {"-15", IntA},
                            {"-21", IntX}, {"1", IntX}, {"15", IntX}});

    MyIntValidator thousands(quint64(1000), quint64(2000), 10, nullptr);
    expectIntStates(thousands, {{"1", IntI}, {"19", IntI}, {"200", IntI}, {"201", IntX}, {"3", IntX},
                             {"1500", IntA}, {"0x1", IntX}});

    MyIntValidator hex(quint64(0x100), quint64(0xfff), 16, nullptr);
    expectIntStates(hex, {{"f", IntI}, {"0xf", IntI}, {"0XF", IntI}, {"fff", IntA}, {"1000", IntX}, {"g", IntX}});
}

TEST(MyIntValidator, UnsignedHexadecimal) {
    MyIntValidator v(quint64(0), quint64(255), 16, nullptr);
    EXPECT_TRUE(v.isUnsigned());
    EXPECT_FALSE(v.isNegativeAllowed());
    EXPECT_EQ(v.base(), 16);
    EXPECT_EQ(v.unsignedTop(), 255u);
    expectIntStates(v, {{"0x", IntI}, {"0X", IntI}, {"ff", IntA}, {"0xFF", IntA}, {"0x0f", IntA},
                     {"100", IntX}, {"-", IntX}, {"-1", IntX}, {"fg", IntX}});
}

TEST(MyIntValidator, SixtyFourBitLimits) {
    constexpr quint64 uMax = std::numeric_limits<quint64>::max();
    MyIntValidator full(quint64(0), uMax, 10, nullptr);
    expectIntStates(full, {{"18446744073709551615", IntA}, {"18446744073709551616", IntX},
                        {"99999999999999999999", IntX}});

    MyIntValidator hexFull(quint64(0), uMax, 16, nullptr);
    expectIntStates(hexFull, {{"ffffffffffffffff", IntA}, {"10000000000000000", IntX}});

    MyIntValidator wide(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                        nullptr);
    expectIntStates(wide, {{"-9223372036854775808", IntA}, {"9223372036854775807", IntA},
                        {"-9223372036854775809", IntX}, {"9223372036854775808", IntX}});
}

TEST(MyIntValidator, BaseOtherThanSixteenIsDecimal) {
    MyIntValidator v(quint64(0), quint64(100), 8, nullptr);
    EXPECT_EQ(v.base(), 10);
    expectIntStates(v, {{"99", IntA}, {"0x", IntX}});
}

QApplication& intValidatorApp() {
    static int argc = 1;
    static char name[] = "MyIntValidator_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// What the user sees: a line edit takes a value typed key by key.
TEST(MyIntValidator, LineEditTakesValuesTypedDigitByDigit) {
    intValidatorApp();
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
