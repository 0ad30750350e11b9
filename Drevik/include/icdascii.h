#ifndef ICDASCII_H
#define ICDASCII_H

#include <string>

// Keywords of interface descriptions are compared in ASCII lower case: the
// C library's tolower follows the process locale, which the user sets.
inline std::string icd_ascii_lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

#endif  // ICDASCII_H
