/*
 * Checks which texts a validator for bounded decimal numbers accepts, by direct calls and by keys
 * typed into a line edit. The table tests hand rows of text and expected state to expectStates,
 * which runs check on them and compares afterwards. A refused text is expected as Intermediate,
 * not Invalid, since a line edit drops a key that makes its text Invalid. Validating can print to
 * standard output, so the tests capture it; Google Test allows one such capture at a time.
 */
#include "MyDoubleValidator.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = QValidator::State;
constexpr State I = QValidator::Intermediate;
constexpr State A = QValidator::Acceptable;

struct Row {
    const char* input;
    State expected;
};

struct Result {
    State state;
    bool unchanged;  // text and cursor position left as they were
};

// validate takes both arguments by reference and could rewrite them, so it gets local copies that
// are compared with the input afterwards.
Result check(const MyDoubleValidator& validator, const char* input) {
    QString text = QString::fromLatin1(input);
    int pos = 0;
    const State state = validator.validate(text, pos);
    return {state, text == QString::fromLatin1(input) && pos == 0};
}

void expectStates(const MyDoubleValidator& validator, const std::vector<Row>& rows) {
    // States are gathered first and compared after the capture ends; a failure reported during it
    // would be swallowed with the trace.
    std::vector<Result> results;
    testing::internal::CaptureStdout();  // keep the trace lines out of the report
    for (const Row& row : rows) results.push_back(check(validator, row.input));
    testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(results[i].state, rows[i].expected) << "input \"" << rows[i].input << '"';
        EXPECT_TRUE(results[i].unchanged) << "input \"" << rows[i].input << '"';
    }
}

TEST(MyDoubleValidator, SymmetricLimitsWithTwoDecimals) {
    MyDoubleValidator v(-1, 1, 2, nullptr);
    EXPECT_TRUE(v.isNegativeAllowed());
    // "-1.00" is the lower limit itself with two decimals, while "0.125" lies within the limits
    // but has three.
    expectStates(v, {{"", I}, {"-", I}, {"-0.5", A}, {"0.25", A}, {"1", A}, {"-1.00", A},
                     {"0.125", I}, {"2", I}, {"1.5", I}, {"-1.01", I}, {"abc", I},
                     {"nan", I}, {"inf", I}, {".", I}, {"-.", I}, {".5", A}, {"0.", A}});
}

TEST(MyDoubleValidator, NoNegativesWhenBottomIsZero) {
    MyDoubleValidator v(0, 1, 2, nullptr);
    EXPECT_FALSE(v.isNegativeAllowed());
    expectStates(v, {{"-", I}, {"-0.5", I}, {"0.5", A}});
}

// A bottom of several digits: only a whole number within the limits is
// Acceptable; everything else stays as typed (Intermediate).
TEST(MyDoubleValidator, OnlyWholeNumbersWithinTheLimitsAreAcceptable) {
    MyDoubleValidator tenToTwenty(10, 20, 1, nullptr);
    expectStates(tenToTwenty, {{"1", I}, {"2", I}, {"3", I}, {"15.5", A}, {"1.5", I},
                               {"20.1", I}, {"0", I}, {"1x", I}});

    MyDoubleValidator fraction(0.55, 0.75, 2, nullptr);
    // "0.5" could still grow to 0.55 and "0.8" can reach nothing in range, yet both are
    // Intermediate.
    expectStates(fraction, {{"0", I}, {"0.", I}, {"0.5", I}, {"0.4", I}, {"0.8", I},
                            {"0.54", I}, {"1", I}, {"0.7", A}, {"0.75", A}});

    MyDoubleValidator negative(-20, -10, 0, nullptr);
    expectStates(negative, {{"-", I}, {"-1", I}, {"-2", I}, {"-3", I}, {"-15", A},
                            {"-1.", I}, {"15", I}});
}

TEST(MyDoubleValidator, PrintsOneTraceLinePerCheckedText) {
    MyDoubleValidator v(-1, 1, 2, nullptr);
    testing::internal::CaptureStdout();
    check(v, "");
    check(v, "-");
    check(v, "0.25");
    check(v, "0.125");
    // The empty text and the lone minus print nothing; "0.125" prints although its third decimal
    // keeps it from being Acceptable.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.25 . 2\n0.125 . 2\n");
}

// The application's locale must not change what is read: the point is the
// decimal separator and a comma is no group separator.
TEST(MyDoubleValidator, ReadsNumbersLocaleFree) {
    const QLocale saved;
    // A QValidator takes the default locale when constructed, so German need only be set around
    // the constructor. Read the German way, "0,25" and "1.000,5" would be 0.25 and 1000.5, both
    // within the limits.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    MyDoubleValidator v(0, 2000, 2, nullptr);
    QLocale::setDefault(saved);
    expectStates(v, {{"0.25", A}, {"1999.5", A}, {"0,25", I}, {"1,000", I}, {"1.000,5", I}});
}

QApplication& doubleValidatorApp() {
    static int argc = 1;
    static char name[] = "MyDoubleValidator_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// Every key typed stays; the line edit marks whether the text is a number
// within the limits.
TEST(MyDoubleValidator, LineEditKeepsEveryKeyTyped) {
    doubleValidatorApp();
    struct Case {
        double bottom, top;
        int decimals;
        const char* typed;
        bool acceptable;
    };
    const std::vector<Case> cases = {
        {10, 20, 1, "15.5", true},
        {0.55, 0.75, 2, "0.56", true},
        {-20, -10, 0, "-12", true},
        {0, 20, 1, "-3,5", false},
        {-1, 1, 2, "0.125", false},  // a decimal beyond the field's
    };
    for (const Case& c : cases) {
        QLineEdit edit;
        // The line edit does not own a validator set on it; passing it as parent ties the
        // lifetimes.
        edit.setValidator(new MyDoubleValidator(c.bottom, c.top, c.decimals, &edit));
        testing::internal::CaptureStdout();
        QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
        const bool acceptable = edit.hasAcceptableInput();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(acceptable, c.acceptable) << "typed " << c.typed;
    }
}

}  // namespace
