#pragma once

#include <QString>
#include <QStringList>

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <string>
#include <vector>

// A record of the automations file as the file wrote it: the bytes of its
// ICDObject element, and where in them each value the reading took stands.
// A save writes the record as these bytes with only the values that differ
// from what was read put in their places: what the reading did not take (an
// attribute of the record or an Attribute element no setting of its kind
// has, a comment) and the record's layout stay as the user wrote them.
class RecordText {
public:
    // The record `node` of a file, parsed in place from `parsed`, whose
    // bytes are `original` (see AutomationsDocument::elementSpan). `made` is
    // the ICDObject element the program makes of the record as it read it:
    // its kind, the settings of that kind, and the text a save writes for
    // each value read. A value counts as changed only when a save would
    // write another text than that one: a value the file writes otherwise
    // (" 1 ", "TRUE") stays as written while it means the same.
    // Empty when the element's bytes are not known.
    static RecordText of(rapidxml::xml_node<>* node, rapidxml::xml_node<>* made, const std::string& parsed,
                         const std::string& original);

    bool isEmpty() const { return _bytes.empty(); }

    // What the reading did not take, one text each, saying it is kept as
    // written: "attribute colour=\"red\" is not one a record has (enabled,
    // field, drevik, message, type); it is kept as written".
    const QStringList& notTaken() const { return _not_taken; }

    // The bytes of `packed`, an ICDObject element the program made for this
    // record, as this record's bytes with each value that differs put in its
    // place. False where they cannot say the same (the record is of another
    // kind now, or a value has no place in the bytes): `packed` is written
    // then as it is.
    bool splice(rapidxml::xml_node<>* packed, std::string* bytes) const;

private:
    // A value the reading took, and its bytes in the record's.
    struct Value {
        bool ofRecord = false;  // an attribute of the record; else the text of a setting's Attribute element
        QString name;           // the attribute's name, or the setting's label
        QString read;           // the text a save writes for what the reading took
        std::size_t begin = 0;  // its bytes: between the quotes, or the element's content
        std::size_t end = 0;
        char quote = 0;              // an attribute's quote
        std::string emptyElement;    // the name of an element written empty ("<Attribute .../>"): the bytes
                                     // from begin to end are its "/>"
    };

    const Value* valueOf(bool ofRecord, const QString& name) const;
    std::string bytesOf(const Value& value, const QString& text) const;

    std::string _bytes;
    QString _kind;
    std::vector<Value> _values;
    QStringList _not_taken;
};
