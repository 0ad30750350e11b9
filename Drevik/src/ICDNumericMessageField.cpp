#include "ICDNumericMessageField.h"

// The ten numeric field kinds are built once, here, so every library and
// plug-in shares one copy of each (and dynamic_cast finds them across
// library boundaries).
#define ICD_NUMERIC_FIELD_INSTANCE(T) template class ICDNumericMessageField<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_NUMERIC_FIELD_INSTANCE)
#undef ICD_NUMERIC_FIELD_INSTANCE
