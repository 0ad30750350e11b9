/*
 * A transcoder that converts nothing: every encode and decode returns false and leaves the output
 * unwritten.
 */
#include "icdtranscoder.h"

template <class T>
ICDSpareTranscoder<T>::ICDSpareTranscoder(const std::string& name) : ICDGenericTranscoder<T>(name) {}

template <class T>
bool ICDSpareTranscoder<T>::encode(T, unsigned long long*) {
    return false;
}

template <class T>
bool ICDSpareTranscoder<T>::decode(unsigned long long, T*) {
    return false;
}

template <class T>
bool ICDSpareTranscoder<T>::decode(long long, T*) {
    return false;
}

// The template bodies are defined here, so other sources link against these instantiations.
#define ICD_INSTANTIATE(T) template class ICDSpareTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
