#pragma once

#include <string>
#include <string_view>
#include <vector>

class Drevik;
class ICDEnumMessageField;
class ICDGenericMessageField;
class ICDMessage;

// The default Qt Designer form of an interface, written from its description.
//
// The text is line oriented: every tag ends its line and every value element
// (string, number, bool, enum, width, height) stands on one line with its
// text, so the pieces written by the handler, its messages and their fields
// are simply concatenated. Names and texts taken from the description are
// escaped for XML where they are written, so a name holding "<" or "&" still
// gives a form that loads, and the loaded objects carry the names unchanged.
//
// Object-naming scheme. The binders (and hand-made forms that want to be
// bound) find widgets by these names:
//   message frame      <message UI identifier>___MESSAGETAG___
//   field base name    <message object name><field UI identifier>___FIELDTAG___
//                      where the message object name is ___MESSAGEID____<id>_
//   field widgets      <field base name> + "string", "boolean", "enum",
//                      "numeric", "dial", "slider", "label",
//                      "_<entry UI string>_radioButton" (or _checkBox,
//                      _pushButton), button group "_buttongroup"
//   name, unit labels  <field UI identifier>_name, <field UI identifier>_unit
// The markers stand behind the identifiers so that a field "speed" never
// claims the widgets of a field "speed2".
class QICDFormWriter {
public:
    static const char* const MESSAGE_TAG;  // "___MESSAGETAG___"
    static const char* const FIELD_TAG;    // "___FIELDTAG___"
    static const char* const MESSAGE_ID;   // "___MESSAGEID___"

    // The body of the `ui` element for a handler: root widget by the
    // handler's layout code, one page or group per message, and the trailer
    // with the button groups the fields collected. Starts a fresh button-group
    // collection for the length of the call.
    static std::string handlerUi(Drevik* handler);
    // The whole file text: XML declaration, `ui` element around handlerUi.
    static std::string formDocument(Drevik* handler);

    // A message's frame: its grid of name label, field cell and unit label.
    static std::string messageUi(ICDMessage* message);

    // The grid cell of each field kind.
    static std::string stringFieldUi(ICDGenericMessageField* field);
    static std::string booleanFieldUi(ICDEnumMessageField* field);
    static std::string enumFieldUi(ICDEnumMessageField* field);
    static std::string numericFieldUi(ICDGenericMessageField* field);

    // The names of the scheme above.
    static std::string messageObjectName(unsigned int id);
    static std::string messageFrameName(ICDMessage* message);
    static std::string fieldBaseName(ICDGenericMessageField* field);

    // `text` with & < > " ' and the line-breaking characters (tab, line feed,
    // carriage return) as character references: safe in element text and in
    // attribute values alike, and it keeps a value on one line.
    static std::string xmlEscaped(const std::string& text);
    static void appendEscaped(std::string& out, std::string_view text);

    // The button-group collection of one document, open on the calling
    // thread for the scope's lifetime; a collection open before comes back
    // when the scope ends. handlerUi opens one for its own body.
    class ButtonGroupScope {
    public:
        ButtonGroupScope();
        ~ButtonGroupScope();
        ButtonGroupScope(const ButtonGroupScope&) = delete;
        ButtonGroupScope& operator=(const ButtonGroupScope&) = delete;

    private:
        std::vector<std::string> _groups;
        std::vector<std::string>* _previous;
    };
};

// The building blocks of the form. Every text ends with a line break.

// A property element `name` holding a string element with `value`.
std::string str_property(std::string name, std::string value);
// (The label item of a frame's grid is QICDMessage::ui_label.)
// One tab page holding the message's frame (the message's getDefaultUi()).
std::string tab_widget_block(ICDMessage* message);

// One empty widget of class `className` named name + suffix.
std::string write_widget(std::string className, std::string name, std::string suffix);
// A dial and its value label side by side, named baseName + "dial", "label".
std::string write_knob(std::string baseName);
// A horizontal slider and its value label, named baseName + "slider", "label".
std::string write_slider(std::string baseName);
// A group box of checkable, auto-exclusive push buttons, one per entry.
std::string write_exbuttongroup(ICDEnumMessageField* field, std::string baseName);
// A group box of radio buttons (radio) or check boxes, one per entry.
std::string write_radio_checkboxgroup(bool radio, ICDEnumMessageField* field,
                                      std::string baseName);

// The button groups of the document being written on this thread: the
// handler writer opens the collection, the enumeration group writers append
// to it and the trailer takes the texts out. Outside a handler's body there
// is no document and appendButtonGroup adds to nothing.
void appendButtonGroup(std::string name, bool exclusive);
// The collected texts joined in the order appended; the collection is empty
// afterwards.
std::string flushButtonGroups();
