#ifndef ICDNUMERICENCODING_H
#define ICDNUMERICENCODING_H

#include <string>

#include "icdvaluetraits.h"

class ICDGenericMessageField;

// Installs on a numeric field the transcoder that an encoding keyword of the
// interface description names ("bcd", "sign_module", "real", "swapbyte",
// "swapword", "swapdword", "=<expression>", or any other word for a spare
// transcoder that a plug-in replaces later). The keyword is compared
// lower-cased. `weight` and `offset` are the field's own.
//
// True when the keyword is empty or the field accepted the new transcoder.
// Transcoders accepted by a numeric field are kept alive until the process
// ends (the field itself never releases what it is given).
template <class T>
bool setNumericEncoding(ICDGenericMessageField* field, T weight, T offset, std::string keyword);

#define ICD_NUMERIC_ENCODING_EXTERN(T) \
    extern template bool setNumericEncoding<T>(ICDGenericMessageField*, T, T, std::string);
ICD_FOR_EACH_VALUE_TYPE(ICD_NUMERIC_ENCODING_EXTERN)
#undef ICD_NUMERIC_ENCODING_EXTERN

#endif  // ICDNUMERICENCODING_H
