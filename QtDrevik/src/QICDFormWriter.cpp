#include "QICDFormWriter.h"

#include <limits>

#include "ICDEnumMessageField.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDUiMask.h"
#include "QICDFormXml.h"
#include "QICDMessage.h"

using X = QICDFormXml;

const char* const QICDFormWriter::MESSAGE_TAG = "___MESSAGETAG___";
const char* const QICDFormWriter::FIELD_TAG = "___FIELDTAG___";
const char* const QICDFormWriter::MESSAGE_ID = "___MESSAGEID___";

namespace {

// The button-group collection of the document being written on this thread;
// null outside a handler body.
thread_local std::vector<std::string>* t_button_groups = nullptr;

bool hasMask(ICDGenericMessageField* field, ICDUiMask kind)
{
    return (field->getSupportedUiMask() & kind) != 0;
}

// An enumeration shown as a group box, knob, slider or progress bar leaves its
// name label empty: the group box carries the name as its title.
bool nameGoesElsewhere(ICDGenericMessageField* field)
{
    if (field->getFieldType() != "enum")
        return false;
    switch (field->getPreferredUiRapresentation()) {
    case ICD_UIDISPLAY__RADIOBOX:
    case ICD_UIDISPLAY__CHECKBOX:
    case ICD_UIDISPLAY__SLIDER:
    case ICD_UIDISPLAY__PROGRESSBAR:
    case ICD_UIDISPLAY__KNOB:
    case ICD_UIDISPLAY__BUTTON:
        return true;
    default:
        return false;
    }
}

void appendLabel(std::string& out, std::string_view name, std::string_view text,
                 unsigned long long row, unsigned long long column)
{
    X::start(out, "item", {{"row", std::to_string(row)}, {"column", std::to_string(column)}});
    X::start(out, "widget", {{"class", "QLabel"}, {"name", name}});
    X::property(out, "text", "string", text);
    X::end(out, "widget");
    X::end(out, "item");
}

void appendWidget(std::string& out, const char* className, const std::string& baseName,
                  const char* suffix)
{
    X::empty(out, "widget", {{"class", className}, {"name", baseName + suffix}});
}

// A widget and its value label side by side, as the knob and slider share.
void appendValueLabel(std::string& out, const std::string& baseName)
{
    X::start(out, "item");
    X::start(out, "widget", {{"class", "QLabel"}, {"name", baseName + "label"}});
    X::sizeProperty(out, "minimumSize", 20, 0);
    X::end(out, "widget");
    X::end(out, "item");
}

// The group box of one button per entry, and its exclusive button group.
std::string enumGroup(ICDEnumMessageField* field, const std::string& baseName,
                      const char* buttonClass, const char* suffix, bool pushButtons)
{
    const std::string group = baseName + "_buttongroup";
    std::string out;
    X::start(out, "widget",
             {{"class", "QGroupBox"}, {"name", field->getUiIdentifierName() + "_groupbox"}});
    X::property(out, "title", "string", field->getName());
    X::start(out, "layout", {{"class", "QVBoxLayout"}, {"name", "verticalLayout"}});
    for (const std::string& entry : field->getAll()) {
        X::start(out, "item");
        X::start(out, "widget",
                 {{"class", buttonClass},
                  {"name", baseName + "_" + ICDNamedItem::s_toUiString(entry) + suffix}});
        X::property(out, "text", "string", entry);
        X::property(out, "accessibleName", "string", entry);
        if (pushButtons) {
            X::property(out, "checkable", "bool", "true");
            X::property(out, "autoExclusive", "bool", "true");
        }
        X::start(out, "attribute", {{"name", "buttonGroup"}});
        out += "<string notr=\"true\">";
        QICDFormWriter::appendEscaped(out, group);
        out += "</string>\n";
        X::end(out, "attribute");
        X::end(out, "widget");
        X::end(out, "item");
    }
    X::end(out, "layout");
    X::end(out, "widget");
    appendButtonGroup(group, true);
    return out;
}

// Whether every value the field can hold is an int, as the integer widgets
// (spin box, slider, knob, progress bar) hold their values: a weight can
// take a narrow field far beyond (20 bits of weight 4096 reach 4294963200).
// A field without bits holds its range.
bool valuesFitInt(ICDGenericMessageField* field)
{
    const bool bits = field->getLength() != 0;
    const double low = bits ? field->getBoundMin() : field->getRangeMin();
    const double high = bits ? field->getBoundMax() : field->getRangeMax();
    return low >= std::numeric_limits<int>::min() && high <= std::numeric_limits<int>::max();
}

// Whether a double holds every value of an integer field exactly: none
// beyond 2^53 in size. (32-bit types never pass it; floating types hold
// their own values.)
bool valuesFitDouble(ICDGenericMessageField* field)
{
    constexpr double exact = 9007199254740992.0;  // 2^53
    const bool bits = field->getLength() != 0;
    const double low = bits ? field->getBoundMin() : field->getRangeMin();
    const double high = bits ? field->getBoundMax() : field->getRangeMax();
    return -exact <= low && high <= exact;
}

// The spin box, double spin box or line edit of a numeric field: 64-bit and
// 32-bit "long" types, fields wider than 31 bits and fields whose values
// pass the int range do not fit the integer spin box; in hexadecimal or
// binary they are typed into a line edit, and so are 64-bit values a double
// cannot hold exactly.
const char* numericEntryClass(ICDGenericMessageField* field)
{
    const int type = field->getDataType();
    const bool isLong = type >= ICD_DATATYPE__LONG && type <= ICD_DATATYPE__ULONG64;
    const bool isReal = type == ICD_DATATYPE__FLOAT || type == ICD_DATATYPE__DOUBLE;
    const bool isWide = field->getLength() > 31 || (!isReal && !valuesFitInt(field));
    const int base = field->getDisplayDigitBase();
    const bool digits = base == ICD_DIGITBASE__HEXADECIMAL || base == ICD_DIGITBASE__BINARY;
    if ((isLong || isWide) && digits)
        return "QLineEdit";
    if (!isReal && !valuesFitDouble(field))
        return "QLineEdit";
    if (isWide || isLong || isReal)
        return "QDoubleSpinBox";
    return "QSpinBox";
}

}  // namespace

// ---------------------------------------------------------------- names, text

std::string QICDFormWriter::messageObjectName(unsigned int id)
{
    return std::string(MESSAGE_ID) + "_" + std::to_string(id) + "_";
}

std::string QICDFormWriter::messageFrameName(ICDMessage* message)
{
    return message->getUiIdentifierName() + MESSAGE_TAG;
}

std::string QICDFormWriter::fieldBaseName(ICDGenericMessageField* field)
{
    const ICDUiAbstractObject* message = field->getParentItem();
    std::string name = message ? message->getAbstractObjectName() : std::string();
    name += field->getUiIdentifierName();
    name += FIELD_TAG;
    return name;
}

void QICDFormWriter::appendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

std::string QICDFormWriter::xmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

// ---------------------------------------------------------------- button groups

QICDFormWriter::ButtonGroupScope::ButtonGroupScope() : _previous(t_button_groups)
{
    t_button_groups = &_groups;
}

QICDFormWriter::ButtonGroupScope::~ButtonGroupScope()
{
    t_button_groups = _previous;
}

void appendButtonGroup(std::string name, bool exclusive)
{
    if (!t_button_groups)
        return;
    std::string text;
    X::start(text, "buttongroup", {{"name", name}});
    X::property(text, "exclusive", "bool", exclusive ? "true" : "false");
    X::end(text, "buttongroup");
    t_button_groups->push_back(std::move(text));
}

std::string flushButtonGroups()
{
    std::string out;
    if (!t_button_groups)
        return out;
    for (const std::string& group : *t_button_groups)
        out += group;
    t_button_groups->clear();
    return out;
}

// ---------------------------------------------------------------- building blocks

std::string str_property(std::string name, std::string value)
{
    std::string out;
    X::property(out, name, "string", value);
    return out;
}

// The message class owns the label item of its frame; it is written here
// with the other blocks of the form.
std::string QICDMessage::ui_label(std::string name, std::string text, unsigned long long row,
                                  unsigned long long column)
{
    std::string out;
    appendLabel(out, name, text, row, column);
    return out;
}

std::string write_widget(std::string className, std::string name, std::string suffix)
{
    std::string out;
    X::empty(out, "widget", {{"class", className}, {"name", name + suffix}});
    return out;
}

std::string write_knob(std::string baseName)
{
    std::string out;
    X::start(out, "layout", {{"class", "QHBoxLayout"}, {"name", "horizontalLayout"}});
    X::start(out, "item");
    X::start(out, "widget", {{"class", "QDial"}, {"name", baseName + "dial"}});
    X::property(out, "notchesVisible", "bool", "true");
    X::end(out, "widget");
    X::end(out, "item");
    appendValueLabel(out, baseName);
    X::end(out, "layout");
    return out;
}

std::string write_slider(std::string baseName)
{
    std::string out;
    X::start(out, "layout", {{"class", "QHBoxLayout"}, {"name", "horizontalLayout"}});
    X::start(out, "item");
    X::start(out, "widget", {{"class", "QSlider"}, {"name", baseName + "slider"}});
    X::property(out, "orientation", "enum", "Qt::Horizontal");
    X::sizeProperty(out, "minimumSize", 200, 0);
    X::end(out, "widget");
    X::end(out, "item");
    appendValueLabel(out, baseName);
    X::end(out, "layout");
    return out;
}

std::string write_exbuttongroup(ICDEnumMessageField* field, std::string baseName)
{
    return enumGroup(field, baseName, "QPushButton", "_pushButton", true);
}

std::string write_radio_checkboxgroup(bool radio, ICDEnumMessageField* field, std::string baseName)
{
    return radio ? enumGroup(field, baseName, "QRadioButton", "_radioButton", false)
                 : enumGroup(field, baseName, "QCheckBox", "_checkBox", false);
}

std::string tab_widget_block(ICDMessage* message)
{
    const std::string id = message->getUiIdentifierName();
    std::string out;
    X::start(out, "widget", {{"class", "QWidget"}, {"name", id + "_tab"}});
    X::start(out, "attribute", {{"name", "title"}});
    X::value(out, "string", message->getName());
    X::end(out, "attribute");
    X::start(out, "layout", {{"class", "QVBoxLayout"}, {"name", id + "_verticalLayout"}});
    X::start(out, "item");
    X::start(out, "widget", {{"class", "QScrollArea"}, {"name", id + "_scrollArea"}});
    X::property(out, "widgetResizable", "bool", "true");
    out += message->getDefaultUi();
    X::end(out, "widget");
    X::end(out, "item");
    X::end(out, "layout");
    X::end(out, "widget");
    return out;
}

// ---------------------------------------------------------------- message frame

std::string QICDFormWriter::messageUi(ICDMessage* message)
{
    std::string out;
    if (!message)
        return out;
    const std::string id = message->getUiIdentifierName();
    X::start(out, "widget", {{"class", "QFrame"}, {"name", id + MESSAGE_TAG}});
    X::start(out, "layout",
             {{"class", "QGridLayout"}, {"name", id + "_gridLayout"}, {"columnstretch", "0,0,2"}});
    const unsigned long long count = message->size();
    for (unsigned long long row = 0; row < count; ++row) {
        ICDGenericMessageField* field = message->getMessageField(static_cast<unsigned int>(row));
        // A hidden field leaves its row empty; the rows below keep their index.
        if (!field || field->getPreferredUiRapresentation() == ICD_UIDISPLAY__HIDDEN)
            continue;
        const std::string fieldId = field->getUiIdentifierName();
        appendLabel(out, fieldId + "_name", nameGoesElsewhere(field) ? "" : field->getName(), row, 0);
        X::start(out, "item", {{"row", std::to_string(row)}, {"column", "1"}});
        out += field->getDefaultUi();
        X::end(out, "item");
        appendLabel(out, fieldId + "_unit", field->getUnit(), row, 2);
    }
    // Stacked vertically, frames take only the height they need: no spacer.
    ICDUiAbstractObject* handler = message->getParentItem();
    if (!handler || handler->getPreferredUiRapresentation() != ICD_UIDISPLAY__ALL_VERTICAL) {
        X::start(out, "item", {{"row", std::to_string(count)}, {"column", "1"}});
        X::start(out, "spacer", {{"name", "verticalSpacer"}});
        X::property(out, "orientation", "enum", "Qt::Vertical");
        X::end(out, "spacer");
        X::end(out, "item");
    }
    X::end(out, "layout");
    X::end(out, "widget");
    return out;
}

// ---------------------------------------------------------------- field cells

std::string QICDFormWriter::stringFieldUi(ICDGenericMessageField* field)
{
    const char* cls = field->getPreferredUiRapresentation() == ICD_UIDISPLAY__TEXTAREA
                          ? "QPlainTextEdit"
                          : "QLineEdit";
    std::string out;
    appendWidget(out, cls, fieldBaseName(field), "string");
    return out;
}

std::string QICDFormWriter::booleanFieldUi(ICDEnumMessageField* field)
{
    const std::string base = fieldBaseName(field);
    const char* cls = nullptr;
    switch (field->getPreferredUiRapresentation()) {
    case ICD_UIDISPLAY__RADIOBOX: cls = "QRadioButton"; break;
    case ICD_UIDISPLAY__CHECKBOX: cls = "QCheckBox"; break;
    case ICD_UIDISPLAY__KNOB: return write_knob(base);
    case ICD_UIDISPLAY__BUTTON: cls = "QPushButton"; break;
    default: cls = field->isReadOnly() ? "QLineEdit" : "QComboBox";
    }
    std::string out;
    appendWidget(out, cls, base, "boolean");
    return out;
}

std::string QICDFormWriter::enumFieldUi(ICDEnumMessageField* field)
{
    const std::string base = fieldBaseName(field);
    std::string out;
    switch (field->getPreferredUiRapresentation()) {
    case ICD_UIDISPLAY__LISTBOX: appendWidget(out, "QListWidget", base, "enum"); return out;
    case ICD_UIDISPLAY__RADIOBOX: return write_radio_checkboxgroup(true, field, base);
    case ICD_UIDISPLAY__CHECKBOX: return write_radio_checkboxgroup(false, field, base);
    case ICD_UIDISPLAY__SLIDER: return write_slider(base);
    case ICD_UIDISPLAY__KNOB: return write_knob(base);
    case ICD_UIDISPLAY__BUTTON: return write_exbuttongroup(field, base);
    default:
        appendWidget(out, field->isReadOnly() ? "QLineEdit" : "QComboBox", base, "enum");
        return out;
    }
}

// A slider, progress bar or knob is written only for the field types whose
// binder can drive one (the 16- and 32-bit integer types), and only when
// every value of the field is an int; the others would get a widget that
// never shows the value, so they fall back to the entry widget of their type.
std::string QICDFormWriter::numericFieldUi(ICDGenericMessageField* field)
{
    const std::string base = fieldBaseName(field);
    std::string out;
    switch (field->getPreferredUiRapresentation()) {
    case ICD_UIDISPLAY__ENTRY:
        appendWidget(out, "QLineEdit", base, "numeric");
        return out;
    case ICD_UIDISPLAY__SLIDER:
        if (hasMask(field, MASK_SLIDER) && valuesFitInt(field))
            return write_slider(base);
        break;
    case ICD_UIDISPLAY__PROGRESSBAR:
        if (hasMask(field, MASK_PROGRESSBAR) && valuesFitInt(field)) {
            appendWidget(out, "QProgressBar", base, "numeric");
            return out;
        }
        break;
    case ICD_UIDISPLAY__KNOB:
        if (hasMask(field, MASK_KNOB) && valuesFitInt(field))
            return write_knob(base);
        break;
    default:
        break;
    }
    appendWidget(out, numericEntryClass(field), base, "numeric");
    return out;
}
