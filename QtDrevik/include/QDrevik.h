#pragma once

#include <string>

#include "Drevik.h"

// The interface handler of the Qt layer: a Drevik whose default UI text is
// the body of the interface's generated Qt Designer form.
class QDrevik : public Drevik {
public:
    explicit QDrevik(std::string name);
    ~QDrevik() override;

    // Everything between the start and end tags of the form's `ui` element.
    std::string getDefaultUi() override;
};
