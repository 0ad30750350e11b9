/*
 * Defines the numeric field template's destructor and form text outside its header and
 * instantiates the template for each type the value-type macro lists.
 */
#include "QICDNumericMessageField.h"

#include "QICDFormWriter.h"

template <class T>
QICDNumericMessageField<T>::~QICDNumericMessageField() = default;

template <class T>
std::string QICDNumericMessageField<T>::getDefaultUi()
{
    return QICDFormWriter::numericFieldUi(this);
}

// The ten instances live in this library.
#define QICD_NUMERIC_FIELD_INSTANCE(T) template class QICDNumericMessageField<T>;
ICD_FOR_EACH_VALUE_TYPE(QICD_NUMERIC_FIELD_INSTANCE)
#undef QICD_NUMERIC_FIELD_INSTANCE
