#ifndef QICDNUMERICMESSAGEFIELD_H
#define QICDNUMERICMESSAGEFIELD_H

#include <string>

#include "ICDNumericMessageField.h"

// The numeric field of the Qt layer, for the same ten value types; it adds
// only its widget's part of the default form.
template <class T>
class QICDNumericMessageField : public ICDNumericMessageField<T> {
public:
    QICDNumericMessageField(unsigned int start, unsigned int length, std::string name, T rangeMin,
                            T rangeMax, T weight, T offset, bool readOnly)
        : ICDNumericMessageField<T>(start, length, std::move(name), rangeMin, rangeMax, weight, offset,
                                    readOnly) {
        this->deliversLikeItsBases(typeid(QICDNumericMessageField<T>));
        this->shownChangesMarked(typeid(QICDNumericMessageField<T>));
    }
    ~QICDNumericMessageField() override;

    // The field's widget in the generated form (empty until the form writer
    // provides it).
    std::string getDefaultUi() override;
};

#define QICD_NUMERIC_FIELD_EXTERN(T) extern template class QICDNumericMessageField<T>;
ICD_FOR_EACH_VALUE_TYPE(QICD_NUMERIC_FIELD_EXTERN)
#undef QICD_NUMERIC_FIELD_EXTERN

#endif  // QICDNUMERICMESSAGEFIELD_H
