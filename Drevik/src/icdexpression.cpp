/*
 * Compiles arithmetic text into a tree of nodes and evaluates that tree as often as needed. The
 * scanner turns characters into one current token, and recursive-descent rules, one per precedence
 * level, consume tokens and build nodes bottom-up. After a successful parse, pure subtrees with
 * constant arguments are folded. Variables are kept as pointers, so evaluation reads their current
 * values. Callers compile first, evaluate any number of times, then release the tree with te_free;
 * on a parse error the partial tree is released internally.
 */
#include "icdexpression.h"

#include "icdnumericconversions.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <locale.h>
#include <stdlib.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- built-ins

double fn_abs(double a) { return std::fabs(a); }
double fn_acos(double a) { return std::acos(a); }
double fn_asin(double a) { return std::asin(a); }
double fn_atan(double a) { return std::atan(a); }
double fn_atan2(double a, double b) { return std::atan2(a, b); }
double fn_ceil(double a) { return std::ceil(a); }
double fn_cos(double a) { return std::cos(a); }
double fn_cosh(double a) { return std::cosh(a); }
double fn_e() { return 2.718281828459045; }
double fn_exp(double a) { return std::exp(a); }
double fn_floor(double a) { return std::floor(a); }
double fn_ln(double a) { return std::log(a); }
double fn_log10(double a) { return std::log10(a); }
double fn_pi() { return 3.141592653589793; }
double fn_pow(double a, double b) { return std::pow(a, b); }
double fn_sin(double a) { return std::sin(a); }
double fn_sinh(double a) { return std::sinh(a); }
double fn_sqrt(double a) { return std::sqrt(a); }
double fn_tan(double a) { return std::tan(a); }
double fn_tanh(double a) { return std::tanh(a); }

constexpr double kU32Max = 4294967295.0;

// Factorial in unsigned 32-bit arithmetic, infinity once it would overflow.
double fn_fac(double a) {
    if (std::isnan(a) || a < 0.0) return kNaN;
    if (a > kU32Max) return kInf;
    const std::uint32_t n = static_cast<std::uint32_t>(a);
    std::uint32_t result = 1;
    for (std::uint32_t i = 1; i <= n; ++i) {
        if (result > UINT32_MAX / i) return kInf;
        result *= i;
    }
    return result;
}

double fn_ncr(double n, double r) {
    if (std::isnan(n) || std::isnan(r) || n < 0.0 || r < 0.0 || n < r) return kNaN;
    if (n > kU32Max || r > kU32Max) return kInf;
    const std::uint32_t un = static_cast<std::uint32_t>(n);
    std::uint32_t ur = static_cast<std::uint32_t>(r);
    // Choosing r or n - r gives the same count, so the smaller one keeps the loop short.
    if (ur > un / 2) ur = un - ur;
    std::uint32_t result = 1;
    for (std::uint32_t i = 1; i <= ur; ++i) {
        // Multiplying before dividing keeps each division exact. For ncr(5, 3), ur becomes 2: the
        // first step gives 4 / 1 = 4, the second 4 * 5 / 2 = 10. The overflow test applies to the
        // product before the division.
        const std::uint32_t factor = un - ur + i;
        if (result > UINT32_MAX / factor) return kInf;
        result *= factor;
        result /= i;
    }
    return result;
}

// NaN and infinity from either factor carry through the product; npr(5, 2) is 10 * 2 = 20.
double fn_npr(double n, double r) { return fn_ncr(n, r) * fn_fac(r); }

// Operators, all pure.
double op_add(double a, double b) { return a + b; }
double op_sub(double a, double b) { return a - b; }
double op_mul(double a, double b) { return a * b; }
double op_div(double a, double b) { return a / b; }
double op_mod(double a, double b) { return std::fmod(a, b); }
double op_neg(double a) { return -a; }
// Both operands have been evaluated by the time this runs; only the right one's value survives.
double op_comma(double, double b) { return b; }

// Copies the bytes of a function pointer into a data pointer, since static_cast does not convert
// between the two. The signature is lost here and must be supplied again through functionAt.
template <class Fn>
const void* address(Fn f) {
    static_assert(sizeof(Fn) == sizeof(const void*), "function and data pointers differ in size");
    const void* p = nullptr;
    std::memcpy(&p, &f, sizeof p);
    return p;
}

// Reverse of address(). Fn must be the signature the pointer was stored with, because calling
// through another type is undefined.
template <class Fn>
Fn functionAt(const void* p) {
    Fn f = nullptr;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

using Fn0 = double (*)();
using Fn1 = double (*)(double);
using Fn2 = double (*)(double, double);

// Sorted by name for the binary search.
const te_binding kBuiltins[] = {
    {"abs", address<Fn1>(fn_abs), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"acos", address<Fn1>(fn_acos), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"asin", address<Fn1>(fn_asin), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"atan", address<Fn1>(fn_atan), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"atan2", address<Fn2>(fn_atan2), TE_FUNCTION2 | TE_FLAG_PURE, nullptr},
    {"ceil", address<Fn1>(fn_ceil), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"cos", address<Fn1>(fn_cos), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"cosh", address<Fn1>(fn_cosh), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"e", address<Fn0>(fn_e), TE_FUNCTION0 | TE_FLAG_PURE, nullptr},
    {"exp", address<Fn1>(fn_exp), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"fac", address<Fn1>(fn_fac), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"floor", address<Fn1>(fn_floor), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"ln", address<Fn1>(fn_ln), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"log", address<Fn1>(fn_log10), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"log10", address<Fn1>(fn_log10), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"ncr", address<Fn2>(fn_ncr), TE_FUNCTION2 | TE_FLAG_PURE, nullptr},
    {"npr", address<Fn2>(fn_npr), TE_FUNCTION2 | TE_FLAG_PURE, nullptr},
    {"pi", address<Fn0>(fn_pi), TE_FUNCTION0 | TE_FLAG_PURE, nullptr},
    {"pow", address<Fn2>(fn_pow), TE_FUNCTION2 | TE_FLAG_PURE, nullptr},
    {"sin", address<Fn1>(fn_sin), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"sinh", address<Fn1>(fn_sinh), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"sqrt", address<Fn1>(fn_sqrt), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"tan", address<Fn1>(fn_tan), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
    {"tanh", address<Fn1>(fn_tanh), TE_FUNCTION1 | TE_FLAG_PURE, nullptr},
};

// Compares a scanned name of `length` characters with a table name.
int compareName(const char* name, std::size_t length, const char* entry) {
    const int c = std::strncmp(name, entry, length);
    if (c != 0) return c;
    // The scanned name is not terminated at its length, so equal prefixes are settled here: "atan"
    // against "atan2" gives -1 and sorts first, which the binary search relies on.
    return entry[length] == '\0' ? 0 : -1;
}

const te_binding* findBuiltin(const char* name, std::size_t length) {
    int low = 0;
    int high = static_cast<int>(sizeof(kBuiltins) / sizeof(kBuiltins[0])) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = compareName(name, length, kBuiltins[mid].name);
        if (c == 0) return &kBuiltins[mid];
        if (c < 0) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    return nullptr;
}

// ----------------------------------------------------------------- kinds

int kindOf(int type) { return type & 31; }
bool isFunction(int type) { return kindOf(type) >= TE_FUNCTION0 && kindOf(type) <= TE_FUNCTION7; }
bool isClosure(int type) { return kindOf(type) >= TE_CLOSURE0 && kindOf(type) <= TE_CLOSURE7; }
bool isCallable(int type) { return isFunction(type) || isClosure(type); }
// The low three bits of a callable kind are its argument count, hence the limit of seven
// arguments.
int arity(int type) { return isCallable(type) ? (type & 7) : 0; }
bool isPure(int type) { return (type & TE_FLAG_PURE) != 0; }

te_node* newNode(int type) {
    // A closure needs one slot more than its arguments, for the context pointer.
    const int slots = arity(type) + (isClosure(type) ? 1 : 0);
    // Zeroed memory leaves the argument slots null, so a node whose arguments were never parsed
    // can still be freed.
    void* memory = std::calloc(1, sizeof(te_node) + sizeof(void*) * static_cast<std::size_t>(slots));
    te_node* n = static_cast<te_node*>(memory);
    if (n != nullptr) n->type = type;
    return n;
}

te_node* child(const te_node* n, int i) { return static_cast<te_node*>(n->parameters[i]); }

// ----------------------------------------------------------------- scanner

// The C locale, so that "1.5" reads as one and a half whatever the process
// locale says.
locale_t cLocale() {
    // Created once on first use and kept for the life of the process. It may be null if creation
    // fails, so the caller checks.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

enum class Token { End, Error, Number, Variable, Function, Infix, Open, Close, Separator };

// State of one parse. The fields after token describe the current token only and the next scan
// overwrites them, so a rule copies what it needs before advancing.
struct Scanner {
    const char* start;
    const char* next;
    const te_binding* bindings;
    int bindingCount;

    Token token = Token::End;
    double value = 0;                // Number
    const double* bound = nullptr;   // Variable
    const void* function = nullptr;  // Function
    int functionType = 0;
    void* context = nullptr;
    char op = 0;                     // Infix

    bool failed = false;
    int errorPosition = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Names start with an ASCII lower-case letter. A capital scans as an error token, so a binding
// whose name contains one cannot be reached.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// The caller's bindings come first and can hide a built-in of the same name; among duplicates the
// first wins.
const te_binding* lookup(const Scanner& s, const char* name, std::size_t length) {
    for (int i = 0; i < s.bindingCount; ++i) {
        const te_binding& b = s.bindings[i];
        if (b.name != nullptr && compareName(name, length, b.name) == 0) return &b;
    }
    return findBuiltin(name, length);
}

void scanName(Scanner* s) {
    const char* name = s->next;
    while (isLower(*s->next) || isDigit(*s->next) || *s->next == '_') ++s->next;
    const te_binding* b = lookup(*s, name, static_cast<std::size_t>(s->next - name));
    if (b == nullptr) {
        s->token = Token::Error;
    } else if (kindOf(b->type) == TE_VARIABLE) {
        s->token = Token::Variable;
        // Only the address is taken. The variable must outlive the compiled tree, which reads it
        // at each evaluation.
        s->bound = static_cast<const double*>(b->address);
    } else if (isCallable(b->type)) {
        s->token = Token::Function;
        s->function = b->address;
        s->functionType = b->type;
        s->context = b->context;
    } else {
        s->token = Token::Error;  // a binding of no usable kind
    }
}

void next_token(Scanner* s) {
    while (isBlank(*s->next)) ++s->next;
    const char c = *s->next;
    if (c == '\0') {
        s->token = Token::End;
        return;
    }
    if (isDigit(c) || c == '.') {
        char* end = nullptr;
        const locale_t c = cLocale();
        // The number runs as far as the conversion reads, so "1e3" is one token worth 1000. Signs
        // never reach this branch; they are scanned as operators. Without a C locale the process
        // locale decides the decimal point.
        s->value = c != static_cast<locale_t>(nullptr) ? strtod_l(s->next, &end, c) : std::strtod(s->next, &end);
        if (end == s->next) {  // a lone point reads as nothing
            // Steps over the point, so the reported error position lies behind it.
            ++s->next;
            s->token = Token::Error;
        } else {
            s->next = end;
            s->token = Token::Number;
        }
        return;
    }
    if (isLower(c)) {
        scanName(s);
        return;
    }
    ++s->next;
    switch (c) {
    case '+': case '-': case '*': case '/': case '^': case '%':
        s->token = Token::Infix;
        s->op = c;
        break;
    case '(': s->token = Token::Open; break;
    case ')': s->token = Token::Close; break;
    case ',': s->token = Token::Separator; break;
    default: s->token = Token::Error; break;
    }
}

// ------------------------------------------------------------------ parser
//
// Each rule starts on its first token and leaves the scanner on the token
// after it. After the first error nothing more is read: the error position
// is where the scanner stood when the grammar broke.

void fail(Scanner* s) {
    // Only the first failure sets the position; rules that fail later while unwinding leave it
    // alone.
    if (s->failed) return;
    s->failed = true;
    s->errorPosition = static_cast<int>(s->next - s->start);
}

void advance(Scanner* s) {
    // After a failure the token stays as it is, which is why the operator loops also test failed:
    // otherwise they would see the same operator forever.
    if (!s->failed) next_token(s);
}

te_node* makeNode(Scanner* s, int type) {
    te_node* n = newNode(type);
    // Running out of memory is reported like a syntax error, at the current position.
    if (n == nullptr) fail(s);
    return n;
}

// Takes ownership of both operands: they end up under the new node, or are freed if it cannot be
// allocated. Either may be null after a parse error.
te_node* binary(Scanner* s, Fn2 f, te_node* a, te_node* b) {
    te_node* n = makeNode(s, TE_FUNCTION2 | TE_FLAG_PURE);
    if (n == nullptr) {
        te_free(a);
        te_free(b);
        return nullptr;
    }
    n->function = address<Fn2>(f);
    n->parameters[0] = a;
    n->parameters[1] = b;
    return n;
}

te_node* sequence(Scanner* s);
te_node* sum(Scanner* s);
te_node* signedPrimary(Scanner* s);

te_node* functionCall(Scanner* s) {
    // Copied before advancing, because the next token, or a call nested in the arguments, replaces
    // the scanner's function fields.
    const int type = s->functionType;
    const int count = arity(type);
    te_node* n = makeNode(s, type);
    if (n == nullptr) return nullptr;
    n->function = s->function;
    // The context sits directly behind the last argument, where te_eval looks for it.
    if (isClosure(type)) n->parameters[count] = s->context;
    advance(s);

    if (count == 0) {  // pi and pi() alike
        if (s->token == Token::Open) {
            advance(s);
            if (s->token != Token::Close) {
                fail(s);
            } else {
                advance(s);
            }
        }
    } else if (count == 1) {  // the argument is a signed, not a sum
        // "sin 2 + 1" is therefore sin(2) + 1, and "sqrt 4 ^ 2" is 2 ^ 2 = 4. Parentheses are
        // handled by primary as a group, so "abs(1, -2)" yields 2 through the comma operator.
        n->parameters[0] = signedPrimary(s);
    } else {
        if (s->token != Token::Open) {
            fail(s);
            // The unfinished node is still returned, so that it joins the tree te_compile frees.
            return n;
        }
        for (int i = 0; i < count && !s->failed; ++i) {
            // Steps over the opening parenthesis on the first pass and over a comma on later ones.
            advance(s);
            // Parsed as a sum, not a sequence, so a comma separates arguments instead of acting as
            // an operator. One argument too many leaves a comma where the closing parenthesis is
            // required and fails.
            n->parameters[i] = sum(s);
            if (i < count - 1 && s->token != Token::Separator) fail(s);
        }
        if (s->token != Token::Close) {
            fail(s);
        } else {
            advance(s);
        }
    }
    return n;
}

te_node* primary(Scanner* s) {
    if (s->failed) return nullptr;
    switch (s->token) {
    case Token::Number: {
        te_node* n = makeNode(s, TE_CONSTANT);
        if (n != nullptr) n->value = s->value;
        advance(s);
        return n;
    }
    case Token::Variable: {
        te_node* n = makeNode(s, TE_VARIABLE);
        if (n != nullptr) n->bound = s->bound;
        advance(s);
        return n;
    }
    case Token::Function:
        return functionCall(s);
    case Token::Open: {
        advance(s);
        te_node* n = sequence(s);
        if (s->token != Token::Close) {
            fail(s);
        } else {
            advance(s);
        }
        return n;
    }
    default:
        fail(s);
        return nullptr;
    }
}

te_node* signedPrimary(Scanner* s) {
    bool negative = false;
    while (!s->failed && s->token == Token::Infix && (s->op == '+' || s->op == '-')) {
        // A run of signs collapses into one: "--3" is 3 without any negation node, and "2--3" is
        // 5.
        if (s->op == '-') negative = !negative;
        advance(s);
    }
    te_node* p = primary(s);
    if (!negative) return p;
    te_node* n = makeNode(s, TE_FUNCTION1 | TE_FLAG_PURE);
    if (n == nullptr) {
        te_free(p);
        return nullptr;
    }
    n->function = address<Fn1>(op_neg);
    n->parameters[0] = p;
    return n;
}

// Groups from the left, so "2^3^2" is 8^2 = 64. A sign binds tighter than the power: "-2^2" is
// (-2)^2 = 4, and "2^-1" is accepted.
te_node* power(Scanner* s) {
    te_node* n = signedPrimary(s);
    while (!s->failed && s->token == Token::Infix && s->op == '^') {
        advance(s);
        n = binary(s, fn_pow, n, signedPrimary(s));
    }
    return n;
}

te_node* product(Scanner* s) {
    te_node* n = power(s);
    while (!s->failed && s->token == Token::Infix && (s->op == '*' || s->op == '/' || s->op == '%')) {
        // The operator must be read before advance(), which may overwrite it while scanning the
        // right operand.
        const Fn2 f = s->op == '*' ? op_mul : s->op == '/' ? op_div : op_mod;
        advance(s);
        n = binary(s, f, n, power(s));
    }
    return n;
}

// Left grouping matters for subtraction: "10-4-3" is 6 - 3 = 3.
te_node* sum(Scanner* s) {
    te_node* n = product(s);
    while (!s->failed && s->token == Token::Infix && (s->op == '+' || s->op == '-')) {
        const Fn2 f = s->op == '+' ? op_add : op_sub;
        advance(s);
        n = binary(s, f, n, product(s));
    }
    return n;
}

// Lowest precedence, used for the whole expression and inside parentheses: "1, 2" evaluates to 2.
te_node* sequence(Scanner* s) {
    te_node* n = sum(s);
    while (!s->failed && s->token == Token::Separator) {
        advance(s);
        n = binary(s, op_comma, n, sum(s));
    }
    return n;
}

// Folds pure nodes whose arguments are all constants into constants.
void simplify(te_node* n) {
    // An impure callable is left as it is, together with its arguments, and runs at each
    // evaluation.
    if (n == nullptr || !isCallable(n->type) || !isPure(n->type)) return;
    bool constant = true;
    for (int i = 0; i < arity(n->type); ++i) {
        // Arguments fold first, so constants move upward: "2*3+x" becomes 6+x. "x+2+3" stays
        // unfolded because it groups as (x+2)+3.
        simplify(child(n, i));
        if (child(n, i) == nullptr || kindOf(child(n, i)->type) != TE_CONSTANT) constant = false;
    }
    if (!constant) return;
    // A closure marked pure is called here, during compilation, if its arguments are constant.
    const double value = te_eval(n);
    // Must come before the type changes, since te_free_parameters does nothing for a constant and
    // the arguments would leak.
    te_free_parameters(n);
    n->type = TE_CONSTANT;
    n->value = value;
}

// ---------------------------------------------------------------- evaluation

double call(const void* f, int count, const double* a) {
    switch (count) {
    case 0: return functionAt<Fn0>(f)();
    case 1: return functionAt<Fn1>(f)(a[0]);
    case 2: return functionAt<Fn2>(f)(a[0], a[1]);
    case 3: return functionAt<double (*)(double, double, double)>(f)(a[0], a[1], a[2]);
    case 4: return functionAt<double (*)(double, double, double, double)>(f)(a[0], a[1], a[2], a[3]);
    case 5:
        return functionAt<double (*)(double, double, double, double, double)>(f)(a[0], a[1], a[2], a[3], a[4]);
    case 6:
        return functionAt<double (*)(double, double, double, double, double, double)>(f)(a[0], a[1], a[2], a[3],
                                                                                        a[4], a[5]);
    case 7:
        return functionAt<double (*)(double, double, double, double, double, double, double)>(f)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    default: return kNaN;
    }
}

// As call(), with the context passed as the leading argument.
double callClosure(const void* f, void* c, int count, const double* a) {
    switch (count) {
    case 0: return functionAt<double (*)(void*)>(f)(c);
    case 1: return functionAt<double (*)(void*, double)>(f)(c, a[0]);
    case 2: return functionAt<double (*)(void*, double, double)>(f)(c, a[0], a[1]);
    case 3: return functionAt<double (*)(void*, double, double, double)>(f)(c, a[0], a[1], a[2]);
    case 4: return functionAt<double (*)(void*, double, double, double, double)>(f)(c, a[0], a[1], a[2], a[3]);
    case 5:
        return functionAt<double (*)(void*, double, double, double, double, double)>(f)(c, a[0], a[1], a[2], a[3],
                                                                                        a[4]);
    case 6:
        return functionAt<double (*)(void*, double, double, double, double, double, double)>(f)(
            c, a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7:
        return functionAt<double (*)(void*, double, double, double, double, double, double, double)>(f)(
            c, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    default: return kNaN;
    }
}

void printNode(const te_node* n, int depth) {
    // Prints depth spaces, so each level is indented one further than its parent.
    std::printf("%*s", depth, "");
    if (n == nullptr) return;
    const int kind = kindOf(n->type);
    if (kind == TE_CONSTANT) {
        std::printf("%s\n", icd_conv::fixed6(n->value).text);
    } else if (kind == TE_VARIABLE) {
        std::printf("bound %p\n", static_cast<const void*>(n->bound));
    } else if (isCallable(n->type)) {
        const int count = arity(n->type);
        std::printf("f%d", count);
        // Child addresses are listed first, then each child is printed in the same order below. A
        // closure's context is not shown.
        for (int i = 0; i < count; ++i) std::printf(" %p", n->parameters[i]);
        std::printf("\n");
        for (int i = 0; i < count; ++i) printNode(child(n, i), depth + 1);
    }
}

}  // namespace

// Returns a tree the caller releases with te_free, or null on failure. The error output, if given,
// is 0 on success and otherwise the number of characters read when parsing broke: "1+*2" gives 3.
te_node* te_compile(const char* expression, const te_binding* bindings, int binding_count, int* error) {
    Scanner s;
    s.start = s.next = expression != nullptr ? expression : "";
    s.bindings = bindings;
    s.bindingCount = bindings != nullptr ? binding_count : 0;

    next_token(&s);
    te_node* root = sequence(&s);
    // Text left after a complete expression is an error, as in "1 2".
    if (!s.failed && s.token != Token::End) fail(&s);
    if (s.failed) {
        te_free(root);
        // An empty expression fails at position 0, which would look like success, so 1 is the
        // lowest position reported.
        if (error != nullptr) *error = s.errorPosition > 0 ? s.errorPosition : 1;
        return nullptr;
    }
    simplify(root);
    if (error != nullptr) *error = 0;
    return root;
}

double te_eval(const te_node* n) {
    if (n == nullptr) return kNaN;
    const int kind = kindOf(n->type);
    if (kind == TE_CONSTANT) return n->value;
    if (kind == TE_VARIABLE) return *n->bound;
    if (!isCallable(n->type)) return kNaN;
    const int count = arity(n->type);
    // Seven slots cover the largest arity the kind bits can express.
    double args[7];
    for (int i = 0; i < count; ++i) args[i] = te_eval(child(n, i));
    if (isClosure(n->type)) return callClosure(n->function, n->parameters[count], count, args);
    return call(n->function, count, args);
}

// Frees the argument subtrees but keeps the node itself. A closure's context lies outside the
// arity range and is not freed.
void te_free_parameters(te_node* n) {
    if (n == nullptr || !isCallable(n->type)) return;
    for (int i = arity(n->type); i-- > 0;) {
        te_free(child(n, i));
        // Clearing the slot makes a second call on the same node harmless, since te_free accepts
        // null.
        n->parameters[i] = nullptr;
    }
}

void te_free(te_node* n) {
    if (n == nullptr) return;
    te_free_parameters(n);
    std::free(n);
}

// No bindings are passed, so only built-in names resolve. NaN can also be a valid result, as for
// "sqrt(-1)"; the error output tells the cases apart.
double te_interp(const char* expression, int* error) {
    te_node* n = te_compile(expression, nullptr, 0, error);
    if (n == nullptr) return kNaN;
    const double value = te_eval(n);
    te_free(n);
    return value;
}

void te_print(const te_node* n) { printNode(n, 0); }
