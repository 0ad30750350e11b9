#include "AutomationsDocument.h"

#include <rapidxml/rapidxml_print.hpp>

#include <iterator>

#include "XmlText.h"

const char* const AutomationsDocument::DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const char* const AutomationsDocument::ROOT = "ICDObjects";
const char* const AutomationsDocument::RECORD = "ICDObject";
const char* const AutomationsDocument::ATTRIBUTES = "Attributes";
const char* const AutomationsDocument::ATTRIBUTE = "Attribute";
const char* const AutomationsDocument::NAME = "Name";

rapidxml::xml_node<>* AutomationsDocument::appendRoot(rapidxml::xml_document<>* document)
{
    rapidxml::xml_node<>* root = element(document, ROOT);
    document->append_node(root);
    return root;
}

std::string AutomationsDocument::toText(const rapidxml::xml_document<>& document)
{
    std::string out = DECLARATION;
    out += '\n';
    rapidxml::print(std::back_inserter(out), document);
    return out;
}

rapidxml::xml_node<>* AutomationsDocument::rootOf(rapidxml::xml_document<>* document)
{
    if (document == nullptr)
        return nullptr;
    for (rapidxml::xml_node<>* node = document->first_node(); node; node = node->next_sibling())
        if (node->type() == rapidxml::node_element)
            return node;
    return nullptr;
}

rapidxml::xml_node<>* AutomationsDocument::firstRecord(rapidxml::xml_node<>* root)
{
    return root ? root->first_node(RECORD) : nullptr;
}

const char* AutomationsDocument::allocate(rapidxml::xml_document<>* document, const QString& text)
{
    return allocate(document, text.toUtf8().toStdString());
}

const char* AutomationsDocument::allocate(rapidxml::xml_document<>* document, const std::string& text)
{
    // With its terminator, so rapidxml's printer and readers can take its length.
    return document->allocate_string(text.c_str(), text.size() + 1);
}

rapidxml::xml_node<>* AutomationsDocument::element(rapidxml::xml_document<>* document, const char* name,
                                                   const QString& text)
{
    return document->allocate_node(rapidxml::node_element, allocate(document, std::string(name)),
                                   allocate(document, text));
}

void AutomationsDocument::addAttribute(rapidxml::xml_document<>* document, rapidxml::xml_node<>* node,
                                       const char* name, const QString& value)
{
    node->append_attribute(
        document->allocate_attribute(allocate(document, std::string(name)), allocate(document, value)));
}

rapidxml::xml_attribute<>* AutomationsDocument::attributeIgnoringCase(rapidxml::xml_node<>* node,
                                                                      const char* name)
{
    for (rapidxml::xml_attribute<>* a = node->first_attribute(); a; a = a->next_attribute())
        if (ICDUtils::xmltext::namedIgnoringCase(a, name))
            return a;
    return nullptr;
}

QString AutomationsDocument::text(const rapidxml::xml_base<>* item)
{
    return item ? QString::fromUtf8(item->value(), static_cast<int>(item->value_size())) : QString();
}

bool AutomationsDocument::sameIgnoringAsciiCase(const rapidxml::xml_base<>* item, const QString& b)
{
    const QByteArray bytes = b.toUtf8();
    return ICDUtils::xmltext::sameWordIgnoringCase(item->value(), item->value_size(), bytes.constData());
}
