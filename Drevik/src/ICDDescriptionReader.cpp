#include "ICDDescriptionReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <iostream>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Drevik.h"
#include "ICDItemRelease.h"
#include "ICDAbstractFactory.h"
#include "ICDFieldReader.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "icdnumbertext.h"
#include "XmlDepth.h"
#include "XmlNamespaces.h"
#include "pathutils.h"

namespace {

const char* const kTreeError = "Error on XML Tree";
// Drivers take message lengths in 16 bits: a longer message can never be
// sent or received.
constexpr std::uint32_t kLongestMessageBits = 65535u * 8u;
const char* const kAddMessageError =
    "Adding message: ( id/name already used, endianness mismatching, length of the message not "
    "multiple of the stream format )";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Blanks, an optional sign, then the magnitude of the decimal digits that
// follow (saturated just above 2^64 so that any overflow stays visible).
struct DecimalReading {
    bool negative = false;
    unsigned long long magnitude = 0;
    bool overflow = false;
};

DecimalReading readDecimal(const std::string& text) {
    DecimalReading r;
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) r.negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (r.magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) {
            r.overflow = true;
            continue;
        }
        r.magnitude = r.magnitude * 10 + digit;
    }
    return r;
}

locale_t classicLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

// ---------------------------------------------------------------- helpers

namespace icdreader {

std::string nameOf(const rapidxml::xml_node<char>* node) {
    return std::string(node->name(), node->name_size());
}

std::string valueOf(const rapidxml::xml_node<char>* node) {
    return std::string(node->value(), node->value_size());
}

std::string shownInRecord(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F)
            shown += "&#" + std::to_string(code) + ";";
        else
            shown += c;
    }
    return shown;
}

// A whole number in the notations of a description, as a 64-bit signed
// number: a fraction or an exponent is fine only when the number is whole
// ("1e3") in its exact text, never cut nor rounded onto one; a number
// beyond 64 bits is refused.
bool readWhole(const std::string& text, long long* out) {
    IcdNumberText number;
    if (!icd_read_number_text(text, true, &number) || !icd_number_is_whole(number)) return false;
    return icd_number_as<long long>(number, out);
}

bool readSigned32(const std::string& text, std::int32_t* out) {
    long long value = 0;
    if (!readWhole(text, &value) || value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

bool readUnsigned32(const std::string& text, std::uint32_t* out) {
    long long value = 0;
    if (!readWhole(text, &value) || value < 0 || value > 0xFFFFFFFFll) return false;
    *out = static_cast<std::uint32_t>(value);
    return true;
}

std::int32_t readSigned32Clamped(const std::string& text) {
    const DecimalReading r = readDecimal(text);
    const unsigned long long limit = r.negative ? 2147483648ull : 2147483647ull;
    if (r.overflow || r.magnitude > limit)
        return r.negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    return r.negative ? static_cast<std::int32_t>(-static_cast<long long>(r.magnitude))
                      : static_cast<std::int32_t>(r.magnitude);
}

bool readDouble(const std::string& text, double* out) {
    IcdNumberText number;
    if (!icd_read_number_text(text, false, &number)) return false;
    errno = 0;
    const double value = strtod_l(number.trimmed.c_str(), nullptr, classicLocale());
    if (number.based) {
        *out = static_cast<double>(number.value);
        return true;
    }
    if (errno == ERANGE) return false;
    *out = value;
    return true;
}

}  // namespace icdreader

namespace {

// True when `name` is `lowerName` written in any case (ASCII only, as
// Drevik::s_tolower lowers).
bool sameNameAnyCase(const char* name, std::size_t size, std::string_view lowerName) {
    if (size != lowerName.size()) return false;
    for (std::size_t i = 0; i < size; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerName[i]) return false;
    }
    return true;
}

}  // namespace

std::string ICDXmlAttributes::text(std::string_view lowerName) const {
    const rapidxml::xml_attribute<char>* found = nullptr;
    for (auto* a = _element->first_attribute(); a != nullptr; a = a->next_attribute())
        if (sameNameAnyCase(a->name(), a->name_size(), lowerName)) found = a;  // the later counts
    return found == nullptr ? std::string() : std::string(found->value(), found->value_size());
}

// ---------------------------------------------------------------- the walk

ICDDescriptionReader::ICDDescriptionReader(Drevik& handler, ICDAbstractFactory& factory,
                                           ICDReaderAccess access)
    : _handler(handler), _factory(factory), _access(std::move(access)) {}

ICDDescriptionReader::~ICDDescriptionReader() {
    // Whatever was built but never handed to the handler goes with the read.
    for (auto& entry : _collected) discard(entry.second);
}

bool ICDDescriptionReader::read(const std::string& fileName) {
    if (!loadText(fileName)) return false;

    rapidxml::xml_document<char> doc;  // the reader's arena outlives it
    if (!parseText(doc, fileName)) return false;

    const rapidxml::xml_node<char>* root = doc.first_node();
    if (!checkRoot(root, fileName)) return false;
    if (!applyRootAttributes(root)) return false;

    const rapidxml::xml_node<char>* hilevel = findHilevel(root);
    if (hilevel == nullptr) {
        _handler.appendparseXMLHandlerError(fileName);
        _access.appendLine("Expected hilevel");
        return false;
    }
    for (auto* node = hilevel->first_node(); node != nullptr; node = node->next_sibling())
        if (!readMessage(node, fileName)) return false;

    const std::string invalid = ICDUtils::xmlns::validate(doc);
    if (!invalid.empty()) {
        std::cerr << "Validation error: " << invalid << std::endl;
        return false;
    }
    if (!addCollected()) return false;

    // Values set while building marked fields pending without reaching the
    // queue; nothing queued before the end of the read may be delivered.
    _handler.discardQueuedEvents();
    return true;
}

bool ICDDescriptionReader::loadText(const std::string& fileName) {
    // A folder opens on Linux but cannot be read: it is no file to read, and
    // must not pass for an empty description.
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec)) return false;
    // A FIFO, a socket or a device is refused with a line, never waited on.
    std::string refused;
    const int fd = ICDUtils::openRegularForReading(fileName, &refused);
    if (fd < 0) {
        if (refused.rfind("it is ", 0) == 0) {
            _handler.appendparseXMLHandlerError(fileName);
            _access.appendLine("Unable to read the file: " + refused);
        }
        return false;
    }
    const std::unique_ptr<int, void (*)(int*)> closing(new int(fd), [](int* open) {
        ::close(*open);
        delete open;
    });
    // One read into a buffer of the file's size. The size is only a hint (a
    // file may grow meanwhile): while the buffer fills up, reading goes on
    // in one twice as large.
    struct stat info;
    std::size_t capacity = ::fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
    char* text = _arena.allocate(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used + 1 >= capacity) {
            char* larger = _arena.allocate(2 * capacity);
            std::memcpy(larger, text, used);
            text = larger;
            capacity *= 2;
        }
        const ssize_t got = ::read(fd, text + used, capacity - used - 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    text[used] = '\0';  // rapidxml parses a zero-terminated text in place
    _text = text;
    return true;
}

bool ICDDescriptionReader::parseText(rapidxml::xml_document<char>& doc, const std::string& fileName) {
    try {
        const ICDUtils::XmlArena::Serving serving(_arena, doc);
        // A closing tag must name the element it closes: a misspelt one
        // (<value>1</vdlue>) is a malformed description, not a well-formed
        // one read as the writer may not have meant.
        ICDUtils::xmldepth::parse<rapidxml::parse_validate_closing_tags>(doc, _text);
    } catch (const rapidxml::parse_error& e) {
        const char* where = e.where<char>();
        std::cerr << "Parse error: " << fileName << " line " << lineOf(fileName, where) << ": " << e.what()
                  << "\nAt: " << (where ? where : "") << std::endl;
        return false;
    }
    return true;
}

// The line (from 1) of a position in the text read. Parsing in place
// overwrites some blanks with the ends of names, never moving the text, so
// the line is counted in the file itself.
std::size_t ICDDescriptionReader::lineOf(const std::string& fileName, const char* where) const {
    if (where == nullptr || where < _text) return 1;
    std::size_t offset = static_cast<std::size_t>(where - _text);
    std::ifstream in(fileName, std::ios::binary);
    std::size_t line = 1;
    char buffer[4096];
    while (offset > 0) {
        in.read(buffer, static_cast<std::streamsize>(std::min(offset, sizeof buffer)));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i)
            if (buffer[i] == '\n') ++line;
        offset -= got;
    }
    return line;
}

bool ICDDescriptionReader::checkRoot(const rapidxml::xml_node<char>* root,
                                     const std::string& fileName) {
    // A document without any element fails like a root of the wrong name,
    // with an empty found name.
    if (root != nullptr && root->type() == rapidxml::node_element &&
        Drevik::s_tolower(icdreader::nameOf(root)) == "drevik")
        return true;
    treeError(fileName, "drevik", root);
    return false;
}

bool ICDDescriptionReader::applyRootAttributes(const rapidxml::xml_node<char>* root) {
    const ICDXmlAttributes attributes(root);
    _handler.setName(attributes.text("name"));
    _access.setVersion(attributes.text("version"));
    // Each setter writes its own record when it refuses its keyword.
    const std::string ui = attributes.text("ui");
    if (!ui.empty() && !_handler.setPreferredUiRapresentation(ui)) return false;
    const std::string endianness = attributes.text("endianness");
    if (!endianness.empty() && !_handler.setEndianness(endianness)) return false;
    const std::string streamFormat = attributes.text("streamformat");
    if (!streamFormat.empty() && !_handler.setStreamFormat(streamFormat)) return false;
    return true;
}

const rapidxml::xml_node<char>* ICDDescriptionReader::findHilevel(
    const rapidxml::xml_node<char>* root) {
    const std::string rootNamespace = ICDUtils::xmlns::namespaceOf(root);
    for (auto* node = root->first_node(); node != nullptr; node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element) continue;
        const std::string local = ICDUtils::xmlns::localNameOf(icdreader::nameOf(node));
        if (Drevik::s_tolower(local) == "hilevel" &&
            ICDUtils::xmlns::namespaceOf(node) == rootNamespace)
            return node;
    }
    return nullptr;
}

bool ICDDescriptionReader::readMessage(const rapidxml::xml_node<char>* node,
                                       const std::string& fileName) {
    if (Drevik::s_tolower(icdreader::nameOf(node)) != "message") {
        treeError(fileName, "message", node);
        return false;
    }
    const ICDXmlAttributes attributes(node);
    const std::string name = attributes.text("name");
    const std::string idText = Drevik::s_toBase10(attributes.text("id"));
    const std::string widthText = Drevik::s_toBase10(attributes.text("width"));
    if (name.empty() || idText.empty() || widthText.empty()) {
        std::string missing;
        for (const auto& [attribute, text] : {std::pair<const char*, const std::string&>{"name", name},
                                              {"id", idText}, {"width", widthText}})
            if (text.empty()) missing += std::string(missing.empty() ? "" : ", ") + attribute;
        _handler.appendparseXMLMessageError(name, "Missing mandatory attributes for message ( " + missing + " )");
        _access.appendLine("name = " + name);
        _access.appendLine("id = " + idText);
        _access.appendLine("width = " + widthText);
        return false;
    }

    const std::string ioType = Drevik::s_tolower(attributes.text("iotype"));
    const bool isRequest = ioType != "tx";
    // Kept as a received message, as always; a typo of "tx" is told.
    if (!ioType.empty() && ioType != "tx" && ioType != "rx")
        std::cout << "WARNING:: message " << name << ": iotype '" << attributes.text("iotype")
                  << "' is neither tx nor rx; read as a received message" << std::endl;
    const std::string periodText = attributes.text("usecperiodtime");
    const bool periodic = !isRequest && !periodText.empty();
    std::uint32_t period = 0;
    if (periodic && !icdreader::readUnsigned32(Drevik::s_toBase10(periodText), &period)) {
        _handler.appendparseXMLMessageError(name, "Error on converting period");
        return false;
    }
    std::int32_t id = 0;
    if (!icdreader::readSigned32(idText, &id) || id < 0) {
        _handler.appendparseXMLMessageError(name, "Error on converting msg_id");
        return false;
    }
    std::int32_t width = 0;
    // Refused before the factory allocates the message's buffers.
    if (!icdreader::readSigned32(widthText, &width) ||
        static_cast<std::uint32_t>(width) > kLongestMessageBits) {
        _handler.appendparseXMLMessageError(name, "Error on converting width");
        return false;
    }

    ICDMessage* message =
        _factory.new_ICDMessage(static_cast<std::uint32_t>(id), name,
                                static_cast<std::uint32_t>(width), periodic, isRequest);
    if (message == nullptr) return false;
    // The interface's byte order and unit before any field: whether two
    // fields meet in the bytes depends on them. (Whether the length is a
    // whole number of units is told when the handler adds the message.)
    message->setBitStream(_handler.GetEndianness(), _handler.GetStreamFormat());
    if (periodic) message->setUsPeriodTime(period);
    if (Drevik::s_tolower(attributes.text("virtual")) == "true") message->setVirtual(true);

    const std::string priorityText = attributes.text("priority");
    if (!isRequest && !priorityText.empty()) {
        std::int32_t priority = 0;
        if (!icdreader::readSigned32(Drevik::s_toBase10(priorityText), &priority)) {
            _handler.appendparseXMLMessageError(name, "Error on converting priority");
            discard(message);
            return false;
        }
        message->setPriority(priority);
    }

    if (!readFields(node, message, name, isRequest)) {
        discard(message);
        return false;
    }
    // Wrapping signed 32-bit arithmetic, done unsigned to stay defined.
    const auto key = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(message->getPriority()) * 10000u + static_cast<std::uint32_t>(id));
    _collected.emplace(key, message);  // after any message of the same key
    return true;
}

bool ICDDescriptionReader::readFields(const rapidxml::xml_node<char>* element, ICDMessage* message,
                                      const std::string& nameText, bool isRequest) {
    for (auto* node = element->first_node(); node != nullptr; node = node->next_sibling()) {
        if (Drevik::s_tolower(icdreader::nameOf(node)) != "field") {
            treeError(nameText, "field", node);
            return false;
        }
        ICDFieldReader field(_handler, _factory, _access, message, nameText, isRequest);
        if (!field.read(node)) return false;
    }
    return true;
}

bool ICDDescriptionReader::addCollected() {
    while (!_collected.empty()) {
        ICDMessage* message = _collected.begin()->second;
        _collected.erase(_collected.begin());
        if (message->getPriority() > 0)
            std::cout << "adding messages having priority" << message->getPriority() << std::endl;
        if (!_handler.addMessage(message)) {
            _handler.appendparseXMLMessageError(message->getName(), kAddMessageError);
            discard(message);
            return false;  // the rest go with the reader
        }
    }
    return true;
}

void ICDDescriptionReader::treeError(const std::string& slot, const std::string& expected,
                                     const rapidxml::xml_node<char>* found) {
    _handler.appendparseXMLMessageError(slot, kTreeError);
    _access.appendLine("Expected " + expected + " instead of " +
                       (found ? icdreader::nameOf(found) : std::string()));
}

void ICDDescriptionReader::discard(ICDMessage* message) { icd_delete_message_and_fields(message); }
