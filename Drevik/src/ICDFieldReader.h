#ifndef ICDFIELDREADER_H
#define ICDFIELDREADER_H

// The field step of the interface description reader (library-internal):
// one `field` element becomes one field of its message, made by the factory.

#include <rapidxml/rapidxml.hpp>

#include <map>
#include <string>

#include "ICDDescriptionReader.h"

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
    bool applySettings(ICDGenericMessageField* field);
    bool applyReservation(ICDGenericMessageField* field, const rapidxml::xml_node<char>* element);
    bool fail(const std::string& detail);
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
};

#endif  // ICDFIELDREADER_H
