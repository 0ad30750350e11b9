/*
 * Checks which texts a validator for bounded whole numbers accepts, in signed and unsigned ranges,
 * in decimal and hexadecimal. The table tests pass rows to expectIntStates, which calls validate
 * and also requires text and cursor to be left alone. The last test types into real line edits,
 * which need the application object first. Refused texts are expected as Intermediate throughout,
 * so that typing is not blocked.
 */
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

struct IntRow {
    const char* input;
    IntState expected;
};

void expectIntStates(const MyIntValidator& validator, const std::vector<IntRow>& rows) {
    for (const IntRow& row : rows) {
        QString text = QString::fromLatin1(row.input);
        // The cursor starts at the end, as after typing; Latin-1 gives one character per byte, so
        // the byte length below is the same position.
        int pos = text.size();
        EXPECT_EQ(validator.validate(text, pos), row.expected) << "input \"" << row.input << '"';
        EXPECT_EQ(text, QString::fromLatin1(row.input));
        EXPECT_EQ(pos, int(std::string(row.input).size()));
    }
}

TEST(MyIntValidator, SignedAroundZero) {
    // The signed form takes no base and reports 10; the quint64 form used further down takes the
    // base as its third argument.
    MyIntValidator v(qint64(-100), qint64(100), nullptr);
    EXPECT_TRUE(v.isNegativeAllowed());
    EXPECT_FALSE(v.isUnsigned());
    EXPECT_EQ(v.base(), 10);
    expectIntStates(v, {{"", IntI}, {"-", IntI}, {"-5", IntA}, {"0", IntA}, {"100", IntA}, {"-100", IntA},
                     {"101", IntI}, {"12a", IntI}, {"--", IntI}, {"-101", IntI}, {"1000", IntI},
                     {"ff", IntI}, {"1 2", IntI}});
}

TEST(MyIntValidator, SignedWithoutNegatives) {
    MyIntValidator v(qint64(0), qint64(255), nullptr);
    EXPECT_FALSE(v.isNegativeAllowed());
    expectIntStates(v, {{"-", IntI}, {"-1", IntI}, {"255", IntA}, {"256", IntI}});
}

// A lowest value of several digits: only a whole number within the limits is
// Acceptable; everything else stays as typed (Intermediate).
TEST(MyIntValidator, OnlyWholeNumbersWithinTheLimitsAreAcceptable) {
    MyIntValidator tenToTwenty(qint64(10), qint64(20), nullptr);
    expectIntStates(tenToTwenty, {{"1", IntI}, {"2", IntI}, {"3", IntI}, {"15", IntA}, {"0", IntI},
                               {"21", IntI}, {"100", IntI}, {"1 ", IntI}, {"-1", IntI}});

    MyIntValidator negative(qint64(-20), qint64(-10), nullptr);
    expectIntStates(negative, {{"-", IntI}, {"-1", IntI}, {"-2", IntI}, {"-3", IntI}, {"-15", IntA},
                            {"-21", IntI}, {"1", IntI}, {"15", IntI}});

    MyIntValidator thousands(quint64(1000), quint64(2000), 10, nullptr);
    // "200" could become 2000 while "201" could only become 2010 or more, but no such distinction
    // is made. "0x1" is no number in base 10.
    expectIntStates(thousands, {{"1", IntI}, {"19", IntI}, {"200", IntI}, {"201", IntI}, {"3", IntI},
                             {"1500", IntA}, {"0x1", IntI}});

    MyIntValidator hex(quint64(0x100), quint64(0xfff), 16, nullptr);
    // "fff" is the upper limit, 4095, and "1000" is 4096, one above it; "f" is 15, below 256.
    expectIntStates(hex, {{"f", IntI}, {"0xf", IntI}, {"0XF", IntI}, {"fff", IntA}, {"1000", IntI}, {"g", IntI}});
}

TEST(MyIntValidator, UnsignedHexadecimal) {
    MyIntValidator v(quint64(0), quint64(255), 16, nullptr);
    EXPECT_TRUE(v.isUnsigned());
    EXPECT_FALSE(v.isNegativeAllowed());
    EXPECT_EQ(v.base(), 16);
    EXPECT_EQ(v.unsignedTop(), 255u);
    // The prefix is optional and may be in either case, but alone it has no digits. "100" is read
    // as 256, one over the limit.
    expectIntStates(v, {{"0x", IntI}, {"0X", IntI}, {"ff", IntA}, {"0xFF", IntA}, {"0x0f", IntA},
                     {"100", IntI}, {"-", IntI}, {"-1", IntI}, {"fg", IntI}});
}

TEST(MyIntValidator, SixtyFourBitLimits) {
    constexpr quint64 uMax = std::numeric_limits<quint64>::max();
    MyIntValidator full(quint64(0), uMax, 10, nullptr);
    // The second text is 2 to the power 64. Wrapped to 64 bits it would become 0, which is within
    // the limits, so overflow has to be noticed while reading.
    expectIntStates(full, {{"18446744073709551615", IntA}, {"18446744073709551616", IntI},
                        {"99999999999999999999", IntI}});

    MyIntValidator hexFull(quint64(0), uMax, 16, nullptr);
    // Sixteen digits f fill the 64 bits; a 1 with sixteen zeros is one more than that.
    expectIntStates(hexFull, {{"ffffffffffffffff", IntA}, {"10000000000000000", IntI}});

    MyIntValidator wide(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                        nullptr);
    // The lowest value has a magnitude one greater than the highest, so it cannot be read as a
    // positive qint64 and then negated.
    expectIntStates(wide, {{"-9223372036854775808", IntA}, {"9223372036854775807", IntA},
                        {"-9223372036854775809", IntI}, {"9223372036854775808", IntI}});
}

TEST(MyIntValidator, BaseOtherThanSixteenIsDecimal) {
    MyIntValidator v(quint64(0), quint64(100), 8, nullptr);
    EXPECT_EQ(v.base(), 10);
    // "99" has no octal reading, so its acceptance shows that base 8 was replaced by 10.
    expectIntStates(v, {{"99", IntA}, {"0x", IntI}});
}

QApplication& intValidatorApp() {
    // QApplication keeps references to argc and argv, so they are static and live as long as it
    // does.
    static int argc = 1;
    static char name[] = "MyIntValidator_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// What the user sees: a line edit keeps every key typed, and marks whether
// the text is a number within the limits.
TEST(MyIntValidator, LineEditKeepsEveryKeyTyped) {
    intValidatorApp();
    struct Case {
        // A vector copies its elements from the initializer list, and a QLineEdit cannot be
        // copied, so the cases share a pointer to it.
        std::shared_ptr<QLineEdit> edit;
        const char* typed;
        bool acceptable;
    };
    auto editWith = [](auto makeValidator) {
        auto edit = std::make_shared<QLineEdit>();
        // The edit is passed as the validator's parent, which deletes the validator along with it.
        edit->setValidator(makeValidator(edit.get()));
        return edit;
    };
    const std::vector<Case> cases = {
        {editWith([](QObject* p) { return new MyIntValidator(qint64(10), qint64(20), p); }),
         "15", true},
        {editWith([](QObject* p) { return new MyIntValidator(qint64(-20), qint64(-10), p); }),
         "-15", true},
        {editWith([](QObject* p) { return new MyIntValidator(quint64(1000), quint64(2000), 10, p); }),
         "1999", true},
        {editWith([](QObject* p) { return new MyIntValidator(quint64(0x100), quint64(0xfff), 16, p); }),
         "0xabc", true},
        {editWith([](QObject* p) { return new MyIntValidator(qint64(10), qint64(20), p); }),
         "35", false},
        {editWith([](QObject* p) { return new MyIntValidator(qint64(0), qint64(255), p); }),
         "-12.7e3", false},
    };
    for (const Case& c : cases) {
        QTest::keyClicks(c.edit.get(), QString::fromLatin1(c.typed));
        // A key refused as Invalid would be missing here: "35" leaves the range at its second
        // digit, and "-12.7e3" starts with a sign the range does not allow.
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(c.edit->hasAcceptableInput(), c.acceptable) << "typed " << c.typed;
    }
}

}  // namespace
