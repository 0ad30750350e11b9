/*
 * Turns field values into raw bits and back by evaluating an expression given as text. encode and
 * the decode methods hand their input to evaluate, which compiles the expression with that input
 * as f_raw and runs it; icd_conv then converts the resulting double to the wanted type. Both
 * directions evaluate the same text and no inverse is derived: encode puts the value in f_raw,
 * decode the raw bits. The signed decode also prints its outcome, while decodeQuietly does the
 * same work in silence.
 */
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "icdexpression.h"
#include "icdnumericconversions.h"
#include "icdtranscoder.h"

namespace {

// The raw value narrowed to T, as the signed decode sees it.
template <class T>
double narrowedSigned(long long raw) {
    if constexpr (std::is_same_v<T, double>) {
        return static_cast<double>(raw);
    } else if constexpr (std::is_same_v<T, float>) {
        return static_cast<double>(static_cast<float>(raw));
    } else if constexpr (std::is_same_v<T, unsigned long long>) {
        // A raw -1 becomes 2^64 - 1 here, which rounds to 2^64 as a double.
        return static_cast<double>(static_cast<unsigned long long>(raw));
    } else {
        return static_cast<double>(icd_conv::lowBits<T>(static_cast<unsigned long long>(raw)));
    }
}

}  // namespace

template <class T>
ICDStringExprTranscoder<T>::ICDStringExprTranscoder(const std::string& expression, double lsb, double offset,
                                                    double min, double max, const std::string& name)
    : ICDGenericTranscoder<T>(name), _lsb(lsb), _offset(offset), _min(min), _max(max), _expression(expression) {}

// Compiles and evaluates once with `input` bound to f_raw. The figures and
// the bindings live on this call's stack, so operations running at the same
// time on other threads never see each other's f_raw.
template <class T>
bool ICDStringExprTranscoder<T>::evaluate(double input, double* result, int* error) {
    const double offset = _offset, min = _min, max = _max, raw = input, lsb = _lsb;
    const te_binding bindings[5] = {
        {"f_off", &offset, TE_VARIABLE, nullptr}, {"f_min", &min, TE_VARIABLE, nullptr},
        {"f_max", &max, TE_VARIABLE, nullptr},    {"f_raw", &raw, TE_VARIABLE, nullptr},
        {"f_lsb", &lsb, TE_VARIABLE, nullptr},
    };
    *error = 0;
    // The compiled tree keeps the addresses in bindings, so they must outlive te_eval. On failure
    // te_compile returns null and sets error to the 1-based position of the fault.
    te_node* tree = te_compile(_expression.c_str(), bindings, 5, error);
    // Stored on success too, as 0, so the position describes the latest call.
    _error_position.store(*error);
    if (tree == nullptr) return false;
    *result = te_eval(tree);
    te_free(tree);
    return true;
}

template <class T>
bool ICDStringExprTranscoder<T>::encode(T value, unsigned long long* raw) {
    if (raw == nullptr) return false;
    double result = 0;
    int error = 0;
    if (!evaluate(static_cast<double>(value), &result, &error)) return false;
    return icd_conv::toRaw(result, raw);
}

template <class T>
bool ICDStringExprTranscoder<T>::decode(unsigned long long raw, T* value) {
    if (value == nullptr) return false;
    double result = 0;
    int error = 0;
    if (!evaluate(static_cast<double>(raw), &result, &error)) return false;
    return icd_conv::toValue(result, value);
}

template <class T>
bool ICDStringExprTranscoder<T>::decodeQuietly(long long raw, T* value) {
    if (value == nullptr) return false;
    double result = 0;
    int error = 0;
    return evaluate(narrowedSigned<T>(raw), &result, &error) && icd_conv::toValue(result, value);
}

template <class T>
bool ICDStringExprTranscoder<T>::decode(long long raw, T* value) {
    if (value == nullptr) return false;
    double result = 0;
    int error = 0;
    if (!evaluate(narrowedSigned<T>(raw), &result, &error)) {
        // The width of error - 1 puts the caret under the faulty character: five spaces for error
        // 6, none for error 1.
        std::printf("\t%*s^\nError near here", error - 1, "");
        return false;
    }
    std::printf("Result:\n\t%s\n", icd_conv::fixed6(result).text);
    return icd_conv::toValue(result, value);
}

#define ICD_INSTANTIATE(T) template class ICDStringExprTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
