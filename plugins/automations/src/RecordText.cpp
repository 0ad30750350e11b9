/*
 * Remembers a record's bytes as they stand in the file, together with the place of each value the
 * program reads, so that saving can change single values and leave the rest as written.
 * RecordText::of works with two texts of the same file: the parser's nodes point into the parsed
 * one, and the offsets found there are used in the original. It pairs each value's place with the
 * text the program's own element holds for it. splice later compares a newly packed element with
 * those texts and replaces only the places whose text differs. Whatever has no place in the
 * program's element is listed in _not_taken and stays in the bytes.
 */
#include "RecordText.h"

#include <QTextCodec>

#include <rapidxml/rapidxml_print.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "AutomationsDocument.h"
#include "XmlText.h"
#include "XmlValueText.h"

namespace {

// The attributes of a record, as the reading takes them (the first of each
// name, ignoring case).
const char* const kRecordAttributes[] = {"enabled", "field", "drevik", "message", "type"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The parser decodes names and values in place: each starts at the offset
// it had in the file.
bool inParsed(const std::string& parsed, const char* at)
{
    // A missing name or value points to the parser's own empty string outside the buffer, and has
    // no offset. The very first byte is refused too, so that attributeSpan can look at the byte
    // before a value.
    return at > parsed.data() && at < parsed.data() + parsed.size();
}

std::size_t offsetOf(const std::string& parsed, const char* at) { return static_cast<std::size_t>(at - parsed.data()); }

// Where the value of `attribute` stands in the file: between its quotes.
bool attributeSpan(const rapidxml::xml_attribute<>* attribute, const std::string& parsed,
                   const std::string& original, std::size_t* begin, std::size_t* end, char* quote)
{
    // The end is searched for in the original, since decoding shortens a value: a&amp;b takes 7
    // bytes in the file but 3 once parsed. The quote that opened the value cannot stand unescaped
    // inside it, so the next one closes it.
    if (!inParsed(parsed, attribute->value()))
        return false;
    *begin = offsetOf(parsed, attribute->value());
    *quote = original[*begin - 1];
    if (*quote != '"' && *quote != '\'')
        return false;
    *end = original.find(*quote, *begin);
    return *end != std::string::npos;
}

// Where the element `node` stands in the file (AutomationsDocument::
// elementSpan), its start tag ending at `tagEnd` (its ">", or the "/" of
// "/>").
bool elementSpan(const rapidxml::xml_node<>* node, const std::string& parsed, const std::string& original,
                 std::size_t* start, std::size_t* tagEnd, std::size_t* end)
{
    if (!AutomationsDocument::elementSpan(node, parsed, original, start, end))
        return false;
    // Starts behind the last thing known in the start tag: the element's name, or the closing
    // quote of its last attribute. In <A b="c" /> that quote is at 7, so the search goes on at 8,
    // skips the blank and stops at the "/" at 9.
    std::size_t at = offsetOf(parsed, node->name()) + node->name_size();
    if (const rapidxml::xml_attribute<>* last = node->last_attribute()) {
        std::size_t begin = 0;
        char quote = 0;
        if (!attributeSpan(last, parsed, original, &begin, &at, &quote))
            return false;
        ++at;
    }
    while (at < *end && isBlank(original[at]))
        ++at;
    // Anything else here means the offsets do not fit the original, and the element is given up
    // rather than cut at a wrong place.
    if (at >= *end || (original[at] != '>' && original[at] != '/'))
        return false;
    *tagEnd = at;
    return true;
}

QString nameOf(const rapidxml::xml_base<>* item)
{
    return QString::fromUtf8(item->name(), static_cast<int>(item->name_size()));
}

// The text an element's content is written as: as the printer writes it.
std::string contentText(const QString& text)
{
    // The node only points to these bytes and does not copy them, so the string has to live until
    // the printing is done.
    const std::string value = text.toUtf8().toStdString();
    rapidxml::xml_node<> data(rapidxml::node_data);
    data.value(value.data(), value.size());
    std::string out;
    // With indenting on, the printer would add a line break after the text, and it would become
    // part of the value.
    rapidxml::print(std::back_inserter(out), data, rapidxml::print_no_indenting);
    return out;
}

QString kindOf(rapidxml::xml_node<>* record)
{
    return AutomationsDocument::text(AutomationsDocument::attributeIgnoringCase(record, "type"));
}

// The settings of an element the program made: its Attribute elements, in
// order, with the labels their Name holds.
std::vector<std::pair<QString, rapidxml::xml_node<>*>> settingsOf(rapidxml::xml_node<>* made)
{
    // Stays empty when the element has no Attributes child.
    std::vector<std::pair<QString, rapidxml::xml_node<>*>> settings;
    rapidxml::xml_node<>* attributes = made->first_node(AutomationsDocument::ATTRIBUTES);
    for (rapidxml::xml_node<>* setting = attributes ? attributes->first_node() : nullptr; setting;
         setting = setting->next_sibling())
        settings.emplace_back(
            AutomationsDocument::text(AutomationsDocument::attributeIgnoringCase(setting, AutomationsDocument::NAME)),
            setting);
    return settings;
}

}  // namespace

// `node` is the record as parsed from the file, `made` the element the program holds for the same
// record. If either is null, or a place cannot be found, an empty RecordText comes back, and
// splice refuses to work with that.
RecordText RecordText::of(rapidxml::xml_node<>* node, rapidxml::xml_node<>* made, const std::string& parsed,
                          const std::string& original)
{
    RecordText record;
    std::size_t start = 0;
    std::size_t tagEnd = 0;
    std::size_t end = 0;
    if (node == nullptr || made == nullptr || !elementSpan(node, parsed, original, &start, &tagEnd, &end))
        return record;
    const QString kind = kindOf(made);
    const auto settingsMade = settingsOf(made);
    QStringList labels;
    for (const auto& setting : settingsMade)
        labels << setting.first;
    record._kind = kind;

    // Names already taken. A second attribute of the same name, such as Enabled after enabled,
    // matches nothing any more and goes to _not_taken.
    QStringList read;
    for (rapidxml::xml_attribute<>* attribute = node->first_attribute(); attribute;
         attribute = attribute->next_attribute()) {
        const auto known =
            std::find_if(std::begin(kRecordAttributes), std::end(kRecordAttributes), [&](const char* name) {
                return ICDUtils::xmltext::namedIgnoringCase(attribute, name) && !read.contains(name);
            });
        if (known == std::end(kRecordAttributes)) {
            record._not_taken << QString("attribute %1=\"%2\" is not one a record has (enabled, field, drevik, "
                                         "message, type); it is kept as written")
                                     .arg(nameOf(attribute), AutomationsDocument::text(attribute));
            continue;
        }
        Value value;
        value.ofRecord = true;
        // The spelling of the list, not the file's, because valueOf compares names exactly.
        value.name = *known;
        // Taken from the program's element and not from the file, so that a value the program
        // merely writes in another way does not look changed in splice.
        value.read = AutomationsDocument::text(AutomationsDocument::attributeIgnoringCase(made, *known));
        // One value without a known place gives up the whole record, since a change to it could
        // not be written.
        if (!attributeSpan(attribute, parsed, original, &value.begin, &value.end, &value.quote))
            return RecordText();
        read << *known;
        record._values.push_back(value);
    }

    // The settings of its kind: the first Attribute element of each label in
    // its Attributes element.
    rapidxml::xml_node<>* settings = node->first_node(AutomationsDocument::ATTRIBUTES);
    // The elements that supplied a setting; the pass over the remaining ones below leaves these
    // out.
    std::vector<const rapidxml::xml_node<>*> taken;
    for (const auto& [label, settingMade] : settingsMade) {
        const rapidxml::xml_node<>* element =
            settings != nullptr ? AutomationsDocument::valueNodeFor(settings, label) : nullptr;
        // A setting the file lacks gets no entry, and splice then returns false for that label.
        if (element == nullptr)
            continue;
        Value value;
        value.name = label;
        value.read = AutomationsDocument::text(settingMade);
        std::size_t elementStart = 0;
        std::size_t elementTagEnd = 0;
        std::size_t elementEnd = 0;
        if (!elementSpan(element, parsed, original, &elementStart, &elementTagEnd, &elementEnd))
            return RecordText();
        if (original[elementTagEnd] == '/') {
            // An empty element has no content to replace, so its "/>" is the place. For <A/> and
            // the text 5, bytesOf gives ">5</A>", which makes <A>5</A>.
            value.begin = elementTagEnd;
            value.end = elementTagEnd + 2;
            value.emptyElement = nameOf(element).toStdString();
        } else {
            // Up to its end tag, the last markup in it.
            value.begin = elementTagEnd + 1;
            // elementEnd is one past the closing ">", so searching back from there meets the "<"
            // of the end tag first. In <A>5</A> the place is 3 to 4, just the 5.
            value.end = original.rfind('<', elementEnd - 1);
        }
        taken.push_back(element);
        record._values.push_back(value);
    }
    // Every other element in the record, in the order of the file.
    const auto notRead = [&](const rapidxml::xml_node<>* element) {
        const rapidxml::xml_attribute<>* name = AutomationsDocument::attributeIgnoringCase(
            const_cast<rapidxml::xml_node<>*>(element), AutomationsDocument::NAME);
        // The element name has to match in case as well, while the labels below are compared
        // ignoring case.
        if (std::strcmp(element->name(), AutomationsDocument::ATTRIBUTE) != 0 || name == nullptr)
            return QString("element <%1> is not read; it is kept as written").arg(nameOf(element));
        const QString named = AutomationsDocument::text(name);
        if (labels.contains(named, Qt::CaseInsensitive))
            return QString("Attribute \"%1\" is given again; the first one is read, and this one is kept as written")
                .arg(named);
        return QString("Attribute \"%1\" is no setting of %2 (%3); it is kept as written")
            .arg(named, kind, labels.join(", "));
    };
    for (rapidxml::xml_node<>* child = node->first_node(); child; child = child->next_sibling()) {
        // Comments and text between the elements are not reported; they simply stay in the bytes.
        if (child->type() != rapidxml::node_element)
            continue;
        // A second Attributes element also ends up here and is reported as one item, without its
        // settings.
        if (child != settings) {
            record._not_taken << notRead(child);
            continue;
        }
        for (rapidxml::xml_node<>* setting = settings->first_node(); setting; setting = setting->next_sibling())
            if (setting->type() == rapidxml::node_element
                && std::find(taken.begin(), taken.end(), setting) == taken.end())
                record._not_taken << notRead(setting);
    }

    // The places found are the file's; the record's bytes begin at `start`.
    for (Value& value : record._values) {
        // A value at 130 to 135 in a record that starts at 100 is kept as 30 to 35, which fits
        // _bytes wherever the record stood in the file.
        value.begin -= start;
        value.end -= start;
    }
    record._bytes = original.substr(start, end - start);
    return record;
}

// Attributes and settings share one list, and `ofRecord` keeps a setting apart from a record
// attribute of the same name. The result points into _values.
const RecordText::Value* RecordText::valueOf(bool ofRecord, const QString& name) const
{
    for (const Value& value : _values)
        if (value.ofRecord == ofRecord && value.name == name)
            return &value;
    return nullptr;
}

// The new text has to suit the place it goes to: escaped for the attribute's own quote, printed as
// element content, or with the tags that open up an empty element.
std::string RecordText::bytesOf(const Value& value, const QString& text) const
{
    if (value.ofRecord)
        return XmlValueText::encode(text, value.quote, QTextCodec::codecForName("UTF-8")).toStdString();
    if (value.emptyElement.empty())
        return contentText(text);
    return ">" + contentText(text) + "</" + value.emptyElement + ">";
}

// Works only for a packed element of the same kind, since another kind has other settings. On
// false, *bytes is left untouched, because it is first written after the last check.
bool RecordText::splice(rapidxml::xml_node<>* packed, std::string* bytes) const
{
    if (isEmpty() || packed == nullptr || kindOf(packed) != _kind)
        return false;
    std::vector<std::pair<const Value*, std::string>> edits;
    const auto edit = [&](const Value* value, const QString& now) {
        // A value that still reads the same is not written again, so its escapes and spacing in
        // the file survive.
        if (value->read != now)
            edits.emplace_back(value, bytesOf(*value, now));
    };
    for (rapidxml::xml_attribute<>* attribute = packed->first_attribute(); attribute;
         attribute = attribute->next_attribute()) {
        const QString now = AutomationsDocument::text(attribute);
        const Value* value = valueOf(true, nameOf(attribute));
        // An attribute the file does not have reads as empty.
        if (value == nullptr && !now.isEmpty())
            return false;
        if (value != nullptr)
            edit(value, now);
    }
    for (const auto& [label, setting] : settingsOf(packed)) {
        const Value* value = valueOf(false, label);
        // The file has no place for this setting, so the record cannot be written by replacing
        // alone, even if the setting was not changed.
        if (value == nullptr)
            return false;
        edit(value, AutomationsDocument::text(setting));
    }
    // From the end back, so the places ahead stay where they are.
    std::sort(edits.begin(), edits.end(),
              [](const auto& a, const auto& b) { return a.first->begin > b.first->begin; });
    *bytes = _bytes;
    // The places never overlap, and with no edits the result is the record byte for byte.
    for (const auto& [value, text] : edits)
        bytes->replace(value->begin, value->end - value->begin, text);
    return true;
}
