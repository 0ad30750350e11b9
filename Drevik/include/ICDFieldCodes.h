#ifndef ICDFIELDCODES_H
#define ICDFIELDCODES_H

// Code sets of a message field: its data type, the base its digits are shown
// in, and the widget it prefers. Each code is chosen by a keyword of the
// interface description; the lookups below compare exactly (callers lower-case
// words first where the input may be written otherwise).

#include <string>

enum _ICD__data_type_ {
    ICD_DATATYPE__UNKNOWN = 501,
    ICD_DATATYPE__BOOL = 502,
    ICD_DATATYPE__SHORT = 503,
    ICD_DATATYPE__USHORT = 504,
    ICD_DATATYPE__INT = 505,
    ICD_DATATYPE__UINT = 506,  // also every enumeration
    ICD_DATATYPE__LONG = 507,
    ICD_DATATYPE__ULONG = 508,
    ICD_DATATYPE__LONG64 = 509,
    ICD_DATATYPE__ULONG64 = 510,
    ICD_DATATYPE__FLOAT = 511,
    ICD_DATATYPE__DOUBLE = 512,
    ICD_DATATYPE__STRING = 513
};

enum _ICD__digit_display_base_ {
    ICD_DIGITBASE__DEFAULT = 4000,
    ICD_DIGITBASE__DECIMAL = 4001,
    ICD_DIGITBASE__HEXADECIMAL = 4002,
    ICD_DIGITBASE__BINARY = 4003
};

// Preferred widget of a field (8000-8011, 8016) and the handler's layout
// codes (8012-8015) share one code set.
enum ICD__ui_display {
    ICD_UIDISPLAY__DEFAULT = 8000,
    ICD_UIDISPLAY__SPINBOX = 8001,
    ICD_UIDISPLAY__ENTRY = 8002,
    ICD_UIDISPLAY__LISTBOX = 8003,
    ICD_UIDISPLAY__COMBOBOX = 8004,
    ICD_UIDISPLAY__RADIOBOX = 8005,
    ICD_UIDISPLAY__CHECKBOX = 8006,
    ICD_UIDISPLAY__SLIDER = 8007,
    ICD_UIDISPLAY__PROGRESSBAR = 8008,
    ICD_UIDISPLAY__KNOB = 8009,
    ICD_UIDISPLAY__TEXTAREA = 8010,
    ICD_UIDISPLAY__BUTTON = 8011,
    ICD_UIDISPLAY__ALL_TAB = 8012,
    ICD_UIDISPLAY__ALL_VERTICAL = 8013,
    ICD_UIDISPLAY__ALL_HORIZONTAL = 8014,
    ICD_UIDISPLAY__BY_IOTYPE = 8015,
    ICD_UIDISPLAY__HIDDEN = 8016
};

// Data type of a type word ("uint", "enum", "long64", ...); 501 for any
// word that is not in the table.
_ICD__data_type_ icdDataTypeOfWord(const std::string& word);

// Display base of a word ("decimal", "hexadecimal", "binary"); 4000 otherwise.
_ICD__digit_display_base_ icdDisplayBaseOfWord(const std::string& word);

// Preferred field widget of a word ("spinbox", "entry", ...); 8000 otherwise.
ICD__ui_display icdFieldDisplayOfWord(const std::string& word);

#endif  // ICDFIELDCODES_H
