#ifndef ICDEXPRESSION_H
#define ICDEXPRESSION_H

// A small compiler and evaluator for arithmetic expressions over doubles.
//
// te_compile turns a text into a tree, looking names up first in the
// caller's bindings (variables, functions and closures of up to seven
// arguments) and then among the built-ins (abs, acos, asin, atan, atan2,
// ceil, cos, cosh, e, exp, fac, floor, ln, log, log10, ncr, npr, pi, pow, sin,
// sinh, sqrt, tan, tanh). Pure nodes whose arguments are constants are folded
// at compile time. Numbers are read the same under every process locale.

// Kind codes of nodes and bindings. The kind proper is the code AND 31; the
// argument count of a function or closure is the code AND 7.
enum {
    TE_VARIABLE = 0,
    TE_CONSTANT = 1,
    TE_FUNCTION0 = 8, TE_FUNCTION1, TE_FUNCTION2, TE_FUNCTION3,
    TE_FUNCTION4, TE_FUNCTION5, TE_FUNCTION6, TE_FUNCTION7,
    TE_CLOSURE0 = 16, TE_CLOSURE1, TE_CLOSURE2, TE_CLOSURE3,
    TE_CLOSURE4, TE_CLOSURE5, TE_CLOSURE6, TE_CLOSURE7,
    TE_FLAG_PURE = 32  // the result depends on the arguments only
};

// One node of a compiled tree, allocated zeroed with exactly the argument
// slots its kind needs (a closure has one more slot, its context, which the
// tree does not own).
struct te_node {
    int type;
    union {
        double value;         // constant
        const double* bound;  // variable
        const void* function; // function or closure
    };
    void* parameters[];  // argument nodes, then a closure's context
};

// One entry of a caller's binding table. Only lower-case letters, digits and
// "_" can ever match a name in a text.
struct te_binding {
    const char* name;
    const void* address;  // a double for TE_VARIABLE, a function otherwise
    int type;
    void* context;        // first argument of a closure
};

// Compiles `expression`. On success *error is 0 and the caller owns the tree;
// on failure the result is null and *error is the number of characters up to
// the end of the token that broke the grammar (at least 1). error may be null.
te_node* te_compile(const char* expression, const te_binding* bindings, int binding_count, int* error);

// Value of a tree; not a number for a null tree or an unknown kind.
double te_eval(const te_node* n);

// Releases a tree with its argument nodes (null is allowed), or only the
// argument subtrees of a function or closure node.
void te_free(te_node* n);
void te_free_parameters(te_node* n);

// Compiles without bindings, evaluates and releases; not a number on failure.
double te_interp(const char* expression, int* error);

// Debugging dump of a tree on standard output, one node per line.
void te_print(const te_node* n);

#endif  // ICDEXPRESSION_H
