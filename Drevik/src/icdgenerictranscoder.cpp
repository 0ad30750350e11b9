#include "icdtranscoder.h"

// The interfaces are defined in the header so plug-ins can derive from them;
// their one home for the vtables and type information is here.
#define ICD_INSTANTIATE(T) template class ICDGenericTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
