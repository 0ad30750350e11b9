#ifndef ICDNAMEDITEM_H
#define ICDNAMEDITEM_H

#include <string>

// A name as written in the interface description, and beside it an
// identifier form of that name that is safe wherever an identifier is needed
// (for instance to name the widgets of a generated form).
//
// The identifier form is computed once, from the name given to the
// constructor: renaming an item later keeps its identifier, so widgets named
// after it keep matching.
class ICDNamedItem {
public:
    explicit ICDNamedItem(const std::string& name);

    std::string getName() const;
    std::string getUiIdentifierName() const;

    // Replaces the name only; the identifier form stays as constructed.
    void setName(const std::string& name);

    // The identifier form of any text: every ASCII punctuation or white-space
    // byte becomes '_'; every other byte (bytes of 128 or more included)
    // stays, so the length never changes.
    static std::string s_toUiString(std::string text);

private:
    std::string _name;
    std::string _ui_identifier_name;
};

#endif  // ICDNAMEDITEM_H
