/*
 * Exercises the expression evaluator along both of its paths: te_interp, which takes a text
 * straight to a number, and te_compile, whose tree is then evaluated, printed and freed. One table
 * of values and one of error positions carry most of the grammar, and both run a second time under
 * a comma-decimal locale. The other tests bind their own variables and functions to check name
 * lookup, constant folding and the printed tree. A tree keeps the addresses it was bound to, so
 * the bound objects must live as long as the tree does.
 */
#include "icdexpression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "commalocale.h"

namespace {

const double kExpressionInf = std::numeric_limits<double>::infinity();

struct ValueCase {
    const char* text;
    double expected;
};

// These rows fix the grammar. Powers group from the left, so 2^3^2 is (2^3)^2 = 64 and not 2^9 =
// 512; a sign binds tighter than a power, so -2^2 is 4. A function without parentheses takes only
// the next operand: sqrt 4*2 is 2*2 = 4. The comma yields its right side. Arguments of fac and ncr
// lose their fraction, so ncr(4.9,2.2) is ncr(4,2) = 6, and results past 32 bits become infinity:
// 12! = 479001600 still fits, 13! does not.
const ValueCase kValues[] = {
    {"1+2*3", 7},        {"2^3^2", 64},        {"-2^2", 4},           {"--2", 2},
    {"2*-3", -6},        {"1,2", 2},           {"7%3", 1},            {"-7%3", -1},
    {"10/4", 2.5},       {"1e3", 1000},        {".5", 0.5},           {"1.5", 1.5},
    {"0x10", 16},        {"0x1p4", 16},        {" \t1 +\n2\r", 3},    {"(1+2)*3", 9},
    {"2^-1", 0.5},       {"+-+3", -3},         {"1-2-3", -4},         {"8/2/2", 2},
    {"sin 0", 0},        {"sqrt 4*2", 4},      {"abs -3", 3},         {"sin 2^2", std::sin(2.0) * std::sin(2.0)},
    {"pi", 3.141592653589793}, {"pi()", 3.141592653589793}, {"ln e", 1}, {"log 100", 2},
    {"log10 1000", 3},   {"atan2(1,1)", 0.7853981633974483},   {"pow(2,10)", 1024}, {"floor -1.5", -2},
    {"ceil 1.2", 2},     {"exp 0", 1},         {"cos 0", 1},          {"cosh 0", 1},
    {"tanh 0", 0},       {"sinh 0", 0},        {"tan 0", 0},          {"acos 1", 0},
    {"asin 0", 0},       {"atan 0", 0},        {"fac 0", 1},          {"fac 5", 120},
    {"fac 12", 479001600}, {"fac 13", kExpressionInf},   {"fac 5.9", 120},      {"ncr(5,2)", 10},
    {"ncr(4.9,2.2)", 6}, {"ncr(5,0)", 1},      {"ncr(5,5)", 1},       {"ncr(40,20)", kExpressionInf},
    {"npr(5,2)", 20},    {"fac 1e10", kExpressionInf},   {"ncr(1e10,1)", kExpressionInf}, {"1/0", kExpressionInf},
};

TEST(Expression, Values) {
    for (const ValueCase& c : kValues) {
        // Starts at -1 so that the 0 expected below must have been written by te_interp.
        int error = -1;
        // The comparison tolerates 4 units in the last place, and two infinities of the same sign
        // count as equal.
        EXPECT_DOUBLE_EQ(te_interp(c.text, &error), c.expected) << c.text;
        EXPECT_EQ(error, 0) << c.text;
    }
}

TEST(Expression, NotANumberWhereNothingIsDefined) {
    // Each text is well formed, so the error stays 0: an undefined result is reported through the
    // value alone, never as a position.
    for (const char* text : {"fac -1", "ncr(2,3)", "ncr(-1,0)", "npr(2,3)", "sqrt -1", "0/0",
                             // Not-a-number arguments never reach an integer conversion.
                             "fac(0/0)", "ncr(0/0,1)", "ncr(1,0/0)", "npr(0/0,0/0)"}) {
        int error = -1;
        EXPECT_TRUE(std::isnan(te_interp(text, &error))) << text;
        EXPECT_EQ(error, 0) << text;
    }
}

struct ExpressionErrorCase {
    const char* text;
    // Counts the characters read up to and including the token that could not be accepted. In
    // "pow(2,3,4)" that is the second comma, the 8th character. An unknown lower-case name is read
    // whole, so "foo" gives 3, while the capital in "Pi" stops reading at 1. The empty text gives
    // 1, because 0 means success.
    int position;
};

const ExpressionErrorCase kErrors[] = {
    {"1+", 2},        {"foo", 3},        {"", 1},        {"(1+2", 4},  {"1 2", 3},
    {"A", 1},         {"pow(2)", 6},     {"pow(2,3,4)", 8}, {"pi(1)", 4}, {"1+2)", 4},
    {"pow 2", 5},     {"sin", 3},        {"1*", 2},      {"*1", 1},    {"1+$", 3},
    {".", 1},         {"2^", 2},         {"(", 1},       {"()", 2},    {"1,", 2},
    {"Pi", 1},        {"sin(1", 5},      {"1.5.5", 5},   {"1,5,", 4},
};

// Every text of kErrors fails to compile and to interpret, at its position.
void expectErrorPositions() {
    for (const ExpressionErrorCase& c : kErrors) {
        int error = -1;
        EXPECT_EQ(te_compile(c.text, nullptr, 0, &error), nullptr) << c.text;
        EXPECT_EQ(error, c.position) << c.text;
        // Reset, so that the position checked next comes from te_interp and is not left over from
        // te_compile.
        error = -1;
        EXPECT_TRUE(std::isnan(te_interp(c.text, &error))) << c.text;
        EXPECT_EQ(error, c.position) << c.text;
    }
}

TEST(Expression, ErrorPositions) {
    expectErrorPositions();
    EXPECT_TRUE(std::isnan(te_interp("1+", nullptr)));  // the position is optional
    // The null that a failed te_compile returns can be passed on to te_eval, which then yields
    // not-a-number.
    EXPECT_TRUE(std::isnan(te_eval(nullptr)));
}

TEST(Expression, NumbersIgnoreTheProcessLocale) {
    CommaLocale comma;
    // Without the comma locale the rest would pass and prove nothing, so the test stops here.
    ASSERT_TRUE(comma.active()) << "the comma-decimal test locale could not be loaded";
    int error = -1;
    // A plain strtod under this locale would stop at the '.' and give 1.
    EXPECT_EQ(te_interp("1.5", &error), 1.5);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(te_interp("1,5", &error), 5);  // still the sequence operator
    EXPECT_EQ(te_interp("2.5e1*2", &error), 50);
    for (const ValueCase& c : kValues) EXPECT_DOUBLE_EQ(te_interp(c.text, &error), c.expected) << c.text;
    expectErrorPositions();

    te_node* n = te_compile("1.25", nullptr, 0, &error);
    testing::internal::CaptureStdout();
    te_print(n);
    // Printing must not follow the locale either: printf with %f would write 1,250000 here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.250000\n");
    te_free(n);
}

TEST(Expression, BindingsComeBeforeBuiltIns) {
    double e = 10, x = 3;
    // The bound e hides the built-in constant, so e*x_1 is 10*3 = 30, and 10*4 = 40 once x has
    // changed.
    const te_binding bindings[] = {{"e", &e, TE_VARIABLE, nullptr}, {"x_1", &x, TE_VARIABLE, nullptr}};
    int error = -1;
    te_node* n = te_compile("e*x_1", bindings, 2, &error);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(te_eval(n), 30);
    x = 4;  // read at evaluation time
    EXPECT_EQ(te_eval(n), 40);
    te_free(n);
    // Interpreted without bindings, the same name is the built-in constant again.
    EXPECT_DOUBLE_EQ(te_interp("e", &error), 2.718281828459045);
    EXPECT_EQ(te_compile("x_", bindings, 2, &error), nullptr);  // exact names only
    EXPECT_EQ(error, 2);
}

int impureCalls = 0;
double impure(double a) {
    ++impureCalls;
    return a + 1;
}
// With seven arguments of 1 the result is 1+2+3+4+5+6+7 = 28; an argument that got lost would
// lower it by its own factor.
double seven(double a, double b, double c, double d, double e, double f, double g) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g;
}
// The context arrives ahead of the arguments. The difference shows their order: (5,3) gives 10*2 =
// 20, swapped they would give -20.
double scaled(void* context, double a, double b) { return *static_cast<double*>(context) * (a - b); }
double constantClosure(void* context) { return *static_cast<double*>(context); }

// A binding stores one untyped address for variables and functions alike. The cast drops the
// signature, so the TE_ constant beside it must state the right kind and argument count, or the
// call goes through a wrong function type.
template <class Fn>
const void* fn(Fn f) {
    return reinterpret_cast<const void*>(f);
}

TEST(Expression, FunctionsAndClosuresOfTheCaller) {
    double factor = 10;
    // The number in a closure kind leaves out the context: scaled has three C++ parameters but is
    // TE_CLOSURE2, and k, with the context alone, is TE_CLOSURE0 and is written without
    // parentheses.
    const te_binding bindings[] = {
        {"impure", fn(impure), TE_FUNCTION1, nullptr},
        {"seven", fn(seven), TE_FUNCTION7 | TE_FLAG_PURE, nullptr},
        {"scaled", fn(scaled), TE_CLOSURE2, &factor},
        {"k", fn(constantClosure), TE_CLOSURE0 | TE_FLAG_PURE, &factor},
    };
    int error = -1;
    EXPECT_EQ(te_interp("1", &error), 1);
    te_node* n = te_compile("seven(1,1,1,1,1,1,1)+scaled(5,3)+k", bindings, 4, &error);
    ASSERT_NE(n, nullptr) << error;
    EXPECT_EQ(te_eval(n), 28 + 20 + 10);
    te_free(n);

    // A function that is not pure is never folded: it runs at each evaluation.
    impureCalls = 0;
    // The call takes only the 1, so the result is (1+1)*2 = 4; taking 1*2 as its argument would
    // give 3.
    n = te_compile("impure 1 * 2", bindings, 4, &error);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(impureCalls, 0);
    EXPECT_EQ(te_eval(n), 4);
    EXPECT_EQ(te_eval(n), 4);
    EXPECT_EQ(impureCalls, 2);
    te_free(n);

    EXPECT_EQ(te_compile("seven(1,1,1,1,1,1)", bindings, 4, &error), nullptr);
    // Six arguments for seven parameters: the error sits at the closing parenthesis, the 18th
    // character.
    EXPECT_EQ(error, 18);
}

TEST(Expression, PureConstantsAreFolded) {
    int error = -1;
    te_node* n = te_compile("2*pi+1", nullptr, 0, &error);
    ASSERT_NE(n, nullptr);
    // The whole tree shrinks to one node at compile time, so its value can be read without
    // te_eval.
    EXPECT_EQ(n->type, TE_CONSTANT);
    EXPECT_DOUBLE_EQ(n->value, 2 * 3.141592653589793 + 1);
    te_free(n);

    double raw = 0;
    const te_binding bindings[] = {{"f_raw", &raw, TE_VARIABLE, nullptr}};
    n = te_compile("f_raw*2+1", bindings, 1, &error);
    ASSERT_NE(n, nullptr);
    // A bound variable keeps the tree from folding, which is why raw can still change after
    // compiling: 5*2+1 = 11.
    EXPECT_NE(n->type, TE_CONSTANT);
    raw = 5;
    EXPECT_EQ(te_eval(n), 11);
    te_free(n);
}

TEST(Expression, PrintsTheTree) {
    double x = 0;
    const te_binding bindings[] = {{"x", &x, TE_VARIABLE, nullptr}};
    int error = -1;
    te_node* n = te_compile("x*2", bindings, 1, &error);
    ASSERT_NE(n, nullptr);
    char expected[256];
    // Built at run time because the addresses differ from run to run. A function node prints its
    // argument count and child addresses, and its children follow indented by one blank.
    std::snprintf(expected, sizeof expected, "f2 %p %p\n bound %p\n 2.000000\n", n->parameters[0],
                  n->parameters[1], static_cast<const void*>(&x));
    testing::internal::CaptureStdout();
    te_print(n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    te_free_parameters(n);  // leaves the node itself
    te_free(n);
    te_free(nullptr);
}

// A closure prints its arguments only: the context is not a node.
TEST(Expression, PrintsAClosureWithoutItsContext) {
    double factor = 2, x = 0;
    const te_binding bindings[] = {{"x", &x, TE_VARIABLE, nullptr},
                                   {"scaled", fn(scaled), TE_CLOSURE2, &factor}};
    int error = -1;
    te_node* n = te_compile("scaled(x,1)", bindings, 2, &error);
    ASSERT_NE(n, nullptr);
    char expected[256];
    std::snprintf(expected, sizeof expected, "f2 %p %p\n bound %p\n 1.000000\n", n->parameters[0],
                  n->parameters[1], static_cast<const void*>(&x));
    testing::internal::CaptureStdout();
    te_print(n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    te_free(n);
    EXPECT_EQ(factor, 2);  // the context is not the tree's to release
}

}  // namespace
