#include "AutomationsDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <rapidxml/rapidxml_print.hpp>

#include <cerrno>
#include <charconv>
#include <iterator>

#include <unistd.h>

#include "FileHold.h"
#include "WholeFileSave.h"
#include "XmlDepth.h"
#include "XmlNamespaces.h"
#include "XmlText.h"
#include "XmlValueText.h"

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

namespace {

// A kept element's stand-in: a processing instruction, which the printer
// writes as it is, holding the length of the bytes, then the bytes.
const char* const kKept = "quorvel-kept";

// The printer's text with each line break it wrote as `lineEnd`: those
// after a ">", since it writes every ">" of a text or value as "&gt;".
void appendWithLineEnds(std::string* out, const std::string& printed, std::size_t from, std::size_t to,
                        const std::string& lineEnd)
{
    if (lineEnd == "\n") {
        out->append(printed, from, to - from);
        return;
    }
    for (std::size_t at = from; at < to; ++at) {
        const bool printersBreak = printed[at] == '\n' && at > 0 && printed[at - 1] == '>';
        *out += printersBreak ? lineEnd : std::string(1, printed[at]);
    }
}

// `printed` with the bytes of every kept element's stand-in in its place,
// and the printer's line breaks as `lineEnd`.
std::string withKeptBytes(const std::string& printed, const std::string& lineEnd)
{
    const std::string mark = std::string("<?") + kKept + " ";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = printed.find(mark); at != std::string::npos; at = printed.find(mark, from)) {
        appendWithLineEnds(&out, printed, from, at, lineEnd);
        const std::size_t sizeAt = at + mark.size();
        const std::size_t colon = printed.find(':', sizeAt);
        const std::size_t size = std::stoul(printed.substr(sizeAt, colon - sizeAt));
        out.append(printed, colon + 1, size);
        from = colon + 1 + size + 2;  // past the bytes and "?>"
    }
    appendWithLineEnds(&out, printed, from, printed.size(), lineEnd);
    return out;
}

}  // namespace

std::string AutomationsDocument::toText(const rapidxml::xml_document<>& document)
{
    return std::string(DECLARATION) + '\n' + printed(document, "\n");
}

std::string AutomationsDocument::printed(const rapidxml::xml_node<>& node, const std::string& lineEnd)
{
    std::string out;
    rapidxml::print(std::back_inserter(out), node);
    // Every text the printer writes of the program's own values has its
    // "<" written as "&lt;": a stand-in's mark is never found elsewhere,
    // and the kept bytes are stepped over whole.
    return withKeptBytes(out, lineEnd);
}

rapidxml::xml_node<>* AutomationsDocument::keptElement(rapidxml::xml_document<>* document, const std::string& bytes)
{
    return document->allocate_node(rapidxml::node_pi, allocate(document, std::string(kKept)),
                                   allocate(document, std::to_string(bytes.size()) + ":" + bytes));
}

bool AutomationsDocument::elementSpan(const rapidxml::xml_node<>* node, const std::string& parsed,
                                      const std::string& original, std::size_t* begin, std::size_t* end)
{
    if (parsed.size() != original.size() || node->name() <= parsed.data() ||
        node->name() >= parsed.data() + parsed.size())
        return false;
    const std::size_t start = static_cast<std::size_t>(node->name() - parsed.data()) - 1;
    if (original[start] != '<' || original.compare(start + 1, node->name_size(), node->name(), node->name_size()) != 0)
        return false;
    const std::size_t past = ICDUtils::xmltext::elementEnd(original, start);
    if (past == std::string::npos)
        return false;
    *begin = start;
    *end = past;
    return true;
}

namespace {

bool isUtf8(QTextCodec* codec) { return codec->mibEnum() == 106; }

// The bytes of a byte order mark in `codec`; empty when it has none.
QByteArray markOf(QTextCodec* codec)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QChar mark(0xFEFF);
    const QByteArray bytes = codec->fromUnicode(&mark, 1, &state);
    return state.invalidChars == 0 ? bytes : QByteArray();
}

// Whether `text` encodes back to `bytes`, alone or after a byte order mark
// (which the decoder drops); `marked` says which.
bool encodesBackTo(QTextCodec* codec, const QString& text, const QByteArray& bytes, bool* marked)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray encoded = codec->fromUnicode(text.constData(), text.size(), &state);
    *marked = false;
    if (encoded == bytes)
        return true;
    const QByteArray markBytes = markOf(codec);
    *marked = !markBytes.isEmpty() && bytes.size() == markBytes.size() + encoded.size() &&
              bytes.startsWith(markBytes) && bytes.endsWith(encoded);
    return *marked;
}

}  // namespace

bool AutomationsDocument::decode(const QByteArray& bytes, std::string* text, QString* why, Encoding* encoding)
{
    const std::string file(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    QTextCodec* codec = XmlValueText::declaredCodec(file);
    if (codec == nullptr) {
        *why = "the encoding its declaration names is not known";
        return false;
    }
    QTextCodec::ConverterState state;
    const QString decoded = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // Many codecs count no invalid input: they put a replacement character
    // (or nothing) in its place. Text that does not encode back to the very
    // bytes read held bytes the encoding does not have.
    bool withMark = false;
    if (state.invalidChars != 0 || state.remainingChars != 0 || !encodesBackTo(codec, decoded, bytes, &withMark)) {
        *why = QString("its bytes are not valid %1").arg(QString::fromLatin1(codec->name()));
        return false;
    }
    *text = decoded.toUtf8().toStdString();
    if (encoding != nullptr)
        *encoding = Encoding{codec, withMark};
    return true;
}

std::string AutomationsDocument::encode(const std::string& text, const Encoding& encoding)
{
    QTextCodec* codec = encoding.codec;
    const QByteArray mark = encoding.marked ? markOf(codec) : QByteArray();
    if (isUtf8(codec))
        return mark.toStdString() + text;
    const QString characters = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    // Without a header: the mark, when the file had one, is put first above.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return (mark + codec->fromUnicode(characters.constData(), characters.size(), &state)).toStdString();
}

std::string AutomationsDocument::withReferences(const std::string& text, QTextCodec* codec)
{
    const QString characters = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    if (isUtf8(codec) || codec->canEncode(characters))
        return text;
    QString out;
    for (const uint c : characters.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        out += c < 0x80 || codec->canEncode(character) ? character : QString("&#%1;").arg(c);
    }
    return out.toUtf8().toStdString();
}

bool AutomationsDocument::parse(rapidxml::xml_document<>* document, std::string* text, QString* why)
{
    // Without rapidxml::parse_no_utf8: a reference to a character beyond
    // 127 becomes that character's UTF-8 bytes, not one byte of its number.
    try {
        ICDUtils::xmldepth::parse<rapidxml::parse_doctype_node>(*document, &(*text)[0]);
    } catch (const rapidxml::parse_error& e) {
        *why = QString::fromUtf8(e.what());
        return false;
    }
    const std::string failure = ICDUtils::xmlns::validate(*document);
    if (!failure.empty()) {
        *why = QString::fromStdString(failure).section('\n', 0, 0);
        return false;
    }
    return true;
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

rapidxml::xml_node<>* AutomationsDocument::valueNodeFor(rapidxml::xml_node<>* attributes, const QString& label)
{
    for (rapidxml::xml_node<>* child = attributes->first_node(ATTRIBUTE); child; child = child->next_sibling()) {
        rapidxml::xml_attribute<>* name = attributeIgnoringCase(child, NAME);
        if (name != nullptr && sameIgnoringAsciiCase(name, label))
            return child;
    }
    return nullptr;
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

QString AutomationsDocument::number(int value) { return QString::number(value); }

QString AutomationsDocument::number(double value)
{
    char text[32];  // the longest shortest form, "-2.2250738585072014e-308", fits
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, static_cast<int>(end.ptr - text));
}

bool AutomationsDocument::writeFile(const QString& path, const std::string& text, QString* why)
{
    return WholeFileSave::save(path, text.data(), static_cast<qint64>(text.size()), why);
}

bool AutomationsDocument::writeFileIfUnchanged(const QString& path, const std::string& text, Seen* seen,
                                               QString* why)
{
    const QString cleaned = QDir::cleanPath(path);
    // Over what this run saw of the file only: a file removed since is
    // written anew; one that another run or an editor saved or made since
    // is kept. Asked under the lock every run's save takes, and checked
    // again on the file the name leads to as it is replaced.
    WholeFileSave::Unchanged unchanged;
    if (seen != nullptr && seen->path == cleaned)
        unchanged = [seen](const QByteArray* now) { return now == nullptr || (seen->existed && *now == seen->bytes); };
    if (!WholeFileSave::saveIf(cleaned, text.data(), static_cast<qint64>(text.size()), unchanged, why))
        return false;
    // The save put a new file in place.
    FileHold::holdForReading(cleaned);
    if (seen != nullptr)
        *seen = Seen{cleaned, true, QByteArray(text.data(), static_cast<int>(text.size()))};
    return true;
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

QString AutomationsDocument::elementText(const rapidxml::xml_node<>* node)
{
    // The parser keeps only the first piece of text as the element's value;
    // a CDATA section is a child of its own. The text is every piece, in order.
    QString text;
    if (node == nullptr)
        return text;
    for (const rapidxml::xml_node<>* child = node->first_node(); child; child = child->next_sibling())
        if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata)
            text += QString::fromUtf8(child->value(), static_cast<int>(child->value_size()));
    return text;
}

bool AutomationsDocument::sameIgnoringAsciiCase(const rapidxml::xml_base<>* item, const QString& b)
{
    const QByteArray bytes = b.toUtf8();
    return ICDUtils::xmltext::sameWordIgnoringCase(item->value(), item->value_size(), bytes.constData());
}
