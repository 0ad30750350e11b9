#ifndef QICDBOOLEANMESSAGEFIELD_H
#define QICDBOOLEANMESSAGEFIELD_H

#include <string>

#include "ICDBooleanMessageField.h"

// The core field of this kind, answering its widget's part of the default
// form; everything else is the core field's.
class QICDBooleanMessageField : public ICDBooleanMessageField {
public:
    QICDBooleanMessageField(unsigned int start, std::string name, bool readOnly)
        : ICDBooleanMessageField(start, std::move(name), readOnly) {
        deliversLikeItsBases(typeid(QICDBooleanMessageField));
        shownChangesMarked(typeid(QICDBooleanMessageField));
    }
    ~QICDBooleanMessageField() override;

    // The field's widget in the generated form (empty until the form writer
    // provides it).
    std::string getDefaultUi() override;
};

#endif
