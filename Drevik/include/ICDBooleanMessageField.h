#ifndef ICDBOOLEANMESSAGEFIELD_H
#define ICDBOOLEANMESSAGEFIELD_H

#include <string>

#include "ICDEnumMessageField.h"

// A one-bit enumeration of "false" (0) and "true" (1). It has no current
// entry until its first set or reception.
class ICDBooleanMessageField : public ICDEnumMessageField {
public:
    using ICDEnumMessageField::set;

    ICDBooleanMessageField(unsigned int start, std::string name, bool readOnly);
    ~ICDBooleanMessageField() override;

    bool set(bool value) override { return set(std::string(value ? "true" : "false")); }
    // "true" and "false" in any case (Python writes True), or a number.
    bool set(std::string text) override;
    // Whether the current entry is "true"; always answers.
    bool getAsBoolean(bool* out) override;
};

#endif  // ICDBOOLEANMESSAGEFIELD_H
