#ifndef ICDFIELDREADER_H
#define ICDFIELDREADER_H

// The field step of the interface description reader (library-internal):
// one `field` element becomes one field of its message, made by the factory.

#include <rapidxml/rapidxml.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ICDDescriptionReader.h"
#include "icdrawdata.h"

class ICDGenericMessageField;

class ICDFieldReader {
public:
    ICDFieldReader(Drevik& handler, ICDAbstractFactory& factory, ICDReaderAccess& access,
                   ICDMessage* message, std::string messageNameText, bool isRequest);

    bool read(const rapidxml::xml_node<char>* element);

    // How a numeric kind checks its range against its width.
    enum class BoundCheck { None, Signed, Unsigned, SignedWhenMinNegative };

private:
    bool readMandatory(const ICDXmlAttributes& attributes);
    // False after writing the record; true with a null field for "spare".
    bool makeField(const rapidxml::xml_node<char>* element, ICDGenericMessageField** field);
    template <class T, BoundCheck Check, class Maker>
    bool makeNumeric(Maker make, ICDGenericMessageField** field);
    bool makeString(ICDGenericMessageField** field);
    bool makeEnum(const rapidxml::xml_node<char>* element, ICDGenericMessageField** field);
    bool readValues(const rapidxml::xml_node<char>* element, std::map<std::string, unsigned int>* map);
    // The enumeration's entries as the map keeps them (the first number of
    // a name), in document order, each with its text.
    struct EnumValue {
        std::string name;
        unsigned int number;
        std::string text;
    };
    bool applySettings(ICDGenericMessageField* field);
    bool applyReservation(ICDGenericMessageField* field, const rapidxml::xml_node<char>* element);
    bool checkEnumValues(ICDGenericMessageField* field);
    bool applyDefault(ICDGenericMessageField* field);
    bool fail(const std::string& detail);
    // The record of a value the field's bits cannot carry: `what` names the
    // attribute ("min", "default", "value <name>"), `text` the value.
    bool failValue(const std::string& what, const std::string& text);
    // The record of a field that could never be sent: `reason`, then the
    // attribute at fault and its text.
    bool failAttribute(const std::string& reason, const std::string& attribute, const std::string& text);
    template <class T>
    bool checkNumberTexts();
    template <class T>
    bool checkEncodable(T min, T weight, T offset);
    bool checkPackable(ICDGenericMessageField* field);
    bool checkReadable(ICDGenericMessageField* field, ICDRawData scratch);
    void tellUnknownKeywords(ICDGenericMessageField* field);
    void treeError(const std::string& expected, const std::string& found, bool withFound);

    Drevik& _handler;
    ICDAbstractFactory& _factory;
    ICDReaderAccess& _access;
    ICDMessage* _message;
    const std::string _message_name_text;
    const bool _is_request;

    // The element's attribute texts (numeric ones after the base-10 rewrite).
    std::string _name, _type, _width_text, _offset_text, _min, _max, _weight, _offset_value,
        _unit, _default, _encoding, _ui, _display, _resolution, _reserved;
    unsigned int _width = 0;
    unsigned int _start = 0;
    std::vector<EnumValue> _enum_values;
    // Whether the field's bits carry its current value, for the kinds whose
    // set may take a value its bits cannot carry (numeric, string); unset
    // for the others.
    std::function<bool()> _carries_value;
    // A numeric field of no bits: whether its value is the one a reception
    // of no bits gives (a default must be; set takes any value there).
    std::function<bool()> _no_bits_carry_value;
    // A numeric field, whose default is a number.
    bool _numeric = false;
    // An encoding a plug-in brings later: nothing can be packed before.
    bool _encoding_from_plugin = false;
};

#endif  // ICDFIELDREADER_H
