#ifndef QICDSTRINGMESSAGEFIELD_H
#define QICDSTRINGMESSAGEFIELD_H

#include <string>

#include "ICDStringMessageField.h"

// The core field of this kind, answering its widget's part of the default
// form; everything else is the core field's.
class QICDStringMessageField : public ICDStringMessageField {
public:
    QICDStringMessageField(unsigned int start, unsigned int width, std::string name, bool readOnly)
        : ICDStringMessageField(start, width, std::move(name), readOnly) {
        deliversLikeItsBases(typeid(QICDStringMessageField));
        shownChangesMarked(typeid(QICDStringMessageField));
    }
    ~QICDStringMessageField() override;

    // The field's widget in the generated form (empty until the form writer
    // provides it).
    std::string getDefaultUi() override;
};

#endif
