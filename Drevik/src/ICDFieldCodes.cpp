/*
 * Turns the keywords of a description into the codes for data type, display base and widget. Each
 * public function searches its own table through lookup and falls back to a fixed code for an
 * unknown word.
 */
#include "ICDFieldCodes.h"

#include <utility>

namespace {

// The comparison is exact, so words must come in lower case, as ICDFieldReader makes them. N is
// deduced from the table, so a new row needs no count.
template <class Code, std::size_t N>
Code lookup(const std::pair<const char*, Code> (&table)[N], const std::string& word, Code fallback)
{
    for (const auto& entry : table)
        if (word == entry.first)
            return entry.second;
    return fallback;
}

// "enum" shares its code with "uint", the type ICDEnumMessageField sets for itself. "spare" gives
// the same code as an unknown word, so the result cannot tell them apart.
const std::pair<const char*, _ICD__data_type_> kDataTypes[] = {
    {"spare", ICD_DATATYPE__UNKNOWN},  {"boolean", ICD_DATATYPE__BOOL},
    {"short", ICD_DATATYPE__SHORT},    {"ushort", ICD_DATATYPE__USHORT},
    {"int", ICD_DATATYPE__INT},        {"uint", ICD_DATATYPE__UINT},
    {"enum", ICD_DATATYPE__UINT},      {"long", ICD_DATATYPE__LONG},
    {"ulong", ICD_DATATYPE__ULONG},    {"long64", ICD_DATATYPE__LONG64},
    {"ulong64", ICD_DATATYPE__ULONG64}, {"float", ICD_DATATYPE__FLOAT},
    {"double", ICD_DATATYPE__DOUBLE},  {"string", ICD_DATATYPE__STRING},
};

const std::pair<const char*, _ICD__digit_display_base_> kDisplayBases[] = {
    {"decimal", ICD_DIGITBASE__DECIMAL},
    {"hexadecimal", ICD_DIGITBASE__HEXADECIMAL},
    {"binary", ICD_DIGITBASE__BINARY},
};

const std::pair<const char*, ICD__ui_display> kFieldDisplays[] = {
    {"spinbox", ICD_UIDISPLAY__SPINBOX},         {"entry", ICD_UIDISPLAY__ENTRY},
    {"listbox", ICD_UIDISPLAY__LISTBOX},         {"combobox", ICD_UIDISPLAY__COMBOBOX},
    {"radiobox", ICD_UIDISPLAY__RADIOBOX},       {"checkbox", ICD_UIDISPLAY__CHECKBOX},
    {"slider", ICD_UIDISPLAY__SLIDER},           {"progressbar", ICD_UIDISPLAY__PROGRESSBAR},
    {"knob", ICD_UIDISPLAY__KNOB},               {"textarea", ICD_UIDISPLAY__TEXTAREA},
    {"button", ICD_UIDISPLAY__BUTTON},           {"hidden", ICD_UIDISPLAY__HIDDEN},
};

}  // namespace

_ICD__data_type_ icdDataTypeOfWord(const std::string& word)
{
    return lookup(kDataTypes, word, ICD_DATATYPE__UNKNOWN);
}

_ICD__digit_display_base_ icdDisplayBaseOfWord(const std::string& word)
{
    // No row may map to the default code: ICDFieldReader::tellUnknownKeywords takes it as the sign
    // of an unknown keyword, here and for widgets.
    return lookup(kDisplayBases, word, ICD_DIGITBASE__DEFAULT);
}

ICD__ui_display icdFieldDisplayOfWord(const std::string& word)
{
    return lookup(kFieldDisplays, word, ICD_UIDISPLAY__DEFAULT);
}
