#ifndef QICDENUMMESSAGEFIELD_H
#define QICDENUMMESSAGEFIELD_H

#include <string>

#include "ICDEnumMessageField.h"

// The core field of this kind, answering its widget's part of the default
// form; everything else is the core field's.
class QICDEnumMessageField : public ICDEnumMessageField {
public:
    QICDEnumMessageField(unsigned int start, unsigned int width, std::string name,
                         std::map<std::string, unsigned int>& values, bool readOnly)
        : ICDEnumMessageField(start, width, std::move(name), values, readOnly) {
        deliversLikeItsBases(typeid(QICDEnumMessageField));
        shownChangesMarked(typeid(QICDEnumMessageField));
    }
    ~QICDEnumMessageField() override;

    // The field's widget in the generated form (empty until the form writer
    // provides it).
    std::string getDefaultUi() override;
};

#endif
