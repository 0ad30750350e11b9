#include "ICDFieldReader.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <type_traits>

#include "Drevik.h"
#include "ICDAbstractFactory.h"
#include "ICDFieldCodes.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDNumericEncoding.h"
#include "ICDNumericMessageField.h"
#include "icdexpression.h"
#include "icdnumbertext.h"
#include "icdnumericattribute.h"
#include "icdtranscoder.h"

namespace {

// A field made but not added is of no further use.
using FieldHolder = std::unique_ptr<ICDGenericMessageField>;

// The data resolution a "double" field takes from a fractional weight: one
// power of ten per decimal needed to reach the first significant digit of
// the fraction (2.5 gives 0.1, 0.05 gives 0.01).
double resolutionOfWeight(double weight, bool* found) {
    double whole = 0;
    double fraction = std::modf(weight, &whole);
    *found = fraction > 0;
    double resolution = 1;
    while (*found && fraction < 1) {
        resolution /= 10;
        fraction *= 10;
    }
    return resolution;
}

// A range that the description leaves out follows the field's width; an
// encoding that carries the value itself sets it, so that a field left
// to its minimum starts at a value its bits give back: sign and magnitude
// keeps the bit below its flag's for the magnitude (-63..63 in 8 bits),
// binary-coded decimal holds no sign and as many digits as the width has
// room for (0..9999 in 16 bits, 0..399 in 10; a float's six of them after
// the point, 0..99.999999 in 32 bits).
template <class T>
void narrowToEncoding(const std::string& encoding, unsigned int width, bool minGiven, bool maxGiven, T* min,
                      T* max) {
    const std::string word = Drevik::s_tolower(encoding);
    long double lo = 0;
    long double hi = 0;
    long double scale = 1;  // binary-coded decimal: the value of the raw number 1
    if (word == "sign_module" && width >= 2 && width <= 64) {
        hi = std::ldexp(1.0L, static_cast<int>(width) - 2) - 1;
        // An unsigned kind holds no negative magnitude.
        lo = std::is_unsigned_v<T> ? 0 : -hi;
    } else if (word == "bcd" && width != 0) {
        constexpr unsigned kMostDigits = 16;  // the encoder's own limit
        const unsigned digits = std::min(width / 4, kMostDigits);
        const unsigned topBits = width / 4 >= kMostDigits ? 0 : width % 4;  // a digit of 0..7 at most
        const long double whole = std::pow(10.0L, static_cast<long double>(digits));
        hi = (std::ldexp(1.0L, static_cast<int>(topBits)) - 1) * whole + whole - 1;
        // A float carries 6 digits after the point, a double 12 (the
        // encoding keyword gives them): 0..99.999999 in 32 bits.
        if constexpr (std::is_floating_point_v<T>) {
            scale = std::pow(10.0L, std::is_same_v<T, float> ? 6.0L : 12.0L);
            hi /= scale;
        }
    } else {
        return;
    }
    // No further than the kind's own numbers (a short of 5 digits stops at
    // 32767).
    if constexpr (std::is_integral_v<T>) hi = std::min(hi, static_cast<long double>(icd_value_traits<T>::max()));
    // The nearest values of T inside the ends (a float holds 2^30 - 1 only
    // as 2^30, which runs into the sign flag of 32 bits). Binary-coded
    // decimal sends the value of T nearest to its top step as that step
    // (3e-06 in a float is just above it): the nearest value is its top,
    // unless its digits run beyond the top step (39.999999 in a float is 40).
    T low = static_cast<T>(lo);
    T high = static_cast<T>(hi);
    if constexpr (std::is_floating_point_v<T>) {
        if (static_cast<long double>(low) < lo) low = std::nextafter(low, T(0));
        if (static_cast<long double>(high) > hi &&
            (word != "bcd" || std::floor(static_cast<long double>(high) * scale) > std::round(hi * scale)))
            high = std::nextafter(high, T(0));
    }
    // Both carry the value itself, whatever weight and offset are given
    // (they are not applied): a range left out is the encoding's own, from
    // its own minimum (0..9999 for binary-coded decimal in 16 bits, not
    // from an offset of 10). The digits also reach above a signed kind's
    // linear top (0..9 in 4 bits, where a signed raw stops at 7).
    if (!minGiven) *min = low;
    if (!maxGiven) *max = high;
}

// Whether a numeric field's bits carry `value`: the field takes it, as
// setField would, onto a value its transcoder's raw number fits the bits
// for and decodes back to (values between two steps are carried as the
// step the encoding gives them). The field's own rule, so that the reader
// and setField agree on every encoding: a swapped raw number beyond its
// blocks' sign, a magnitude that reaches the sign flag, digits beyond the
// width.
template <class T>
bool numericCarries(ICDNumericMessageField<T>& field, T value) {
    ICDGenericTranscoder<T>* transcoder = field.getTranscoder();
    // A spare encoding gets its transcoder from a plug-in later: nothing to
    // ask yet.
    if (transcoder == nullptr || dynamic_cast<ICDSpareTranscoder<T>*>(transcoder) != nullptr) return true;
    T held{};
    return field.carriedValueOf(value, &held);
}

// Whether a range end written as `text` is one the bits carry: read as
// setField reads it (a float's text counts as the number it writes, not
// its nearest float: -2147483655 below an offset of -2147483648 is a step
// below, whichever float it rounds to), and its value carried.
template <class T>
bool numericCarriesText(ICDNumericMessageField<T>& field, const std::string& text, T value) {
    T read{};
    return field.valueOfText(text, &read) && numericCarries(field, value);
}

// Whether a field of no bits carries `value`: it puts nothing on the bus,
// and a reception gives the value of the raw number 0 (the offset of a
// linear field).
template <class T>
bool noBitsCarry(ICDNumericMessageField<T>& field, T value) {
    ICDGenericTranscoder<T>* transcoder = field.getTranscoder();
    if (transcoder == nullptr || dynamic_cast<ICDSpareTranscoder<T>*>(transcoder) != nullptr) return true;
    // Digits are read unsigned whatever the kind.
    const bool asSigned = field.isSigned() && dynamic_cast<ICDBCDTranscoder<T>*>(transcoder) == nullptr;
    T received{};
    const bool decoded = asSigned ? transcoder->decode(0LL, &received) : transcoder->decode(0ULL, &received);
    return decoded && received == value;
}

// The field's current value, of its own type.
template <class T>
T valueOf(ICDNumericMessageField<T>& field) {
    T value{};
    if constexpr (std::is_same_v<T, short>) field.getAsShort(&value);
    if constexpr (std::is_same_v<T, unsigned short>) field.getAsUShort(&value);
    if constexpr (std::is_same_v<T, int>) field.getAsInt(&value);
    if constexpr (std::is_same_v<T, unsigned int>) field.getAsUInt(&value);
    if constexpr (std::is_same_v<T, long>) field.getAsLong(&value);
    if constexpr (std::is_same_v<T, unsigned long>) field.getAsULong(&value);
    if constexpr (std::is_same_v<T, long long>) field.getAsLongLong(&value);
    if constexpr (std::is_same_v<T, unsigned long long>) field.getAsULongLong(&value);
    if constexpr (std::is_same_v<T, float>) field.getAsFloat(&value);
    if constexpr (std::is_same_v<T, double>) field.getAsDouble(&value);
    return value;
}

}  // namespace

ICDFieldReader::ICDFieldReader(Drevik& handler, ICDAbstractFactory& factory,
                               ICDReaderAccess& access, ICDMessage* message,
                               std::string messageNameText, bool isRequest)
    : _handler(handler),
      _factory(factory),
      _access(access),
      _message(message),
      _message_name_text(std::move(messageNameText)),
      _is_request(isRequest) {}

bool ICDFieldReader::read(const rapidxml::xml_node<char>* element) {
    const ICDXmlAttributes attributes(element);
    if (!readMandatory(attributes)) return false;

    ICDGenericMessageField* made = nullptr;
    if (!makeField(element, &made)) return false;
    if (made == nullptr) {  // "spare": a gap in the message, which must lie in it
        const long long width = static_cast<std::int32_t>(_width);
        const long long start = static_cast<std::int32_t>(_start);
        if (width < 0 || start < 0 || start + width > static_cast<long long>(_message->getBitLength()))
            return failAttribute("Spare outside its message of " + std::to_string(_message->getBitLength()) + " bits",
                                 "offset", _offset_text + ", width = " + _width_text);
        return true;
    }
    FieldHolder field(made);

    if (!applySettings(field.get())) return false;
    if (!applyReservation(field.get(), element)) return false;
    if (!_message->addMessageField(field.get()))
        return fail("Adding field ( offset not incremental, field overlapping, endianness overlay, same name )");
    ICDGenericMessageField* added = field.release();  // its message holds it now

    if (!applyDefault(added)) return false;
    if (!checkPackable(added)) return false;
    if (added->hasPendingChanges()) _message->touch();
    return true;
}

// A default the field refuses, or one its bits cannot carry, would show one
// value and send another: the description is refused instead. (Read-only
// fields never take their default.)
bool ICDFieldReader::applyDefault(ICDGenericMessageField* field) {
    if (_default.empty() || field->isReadOnly()) return true;
    IcdNumberText number;
    if (_numeric && !icd_read_number_text(_default, true, &number))
        return failAttribute("Not a number", "default", _default);
    if ((_type == "enum" || _type == "boolean") && !field->set(_default)) {
        // No entry's name, and no number: nothing the bits could carry.
        const std::vector<std::string> names = field->getAll();
        IcdNumberText number;
        if (std::find(names.begin(), names.end(), _default) == names.end() &&
            !icd_read_number_text(_default, false, &number))
            return failAttribute("No entry of that name", "default", _default);
        return failValue("default", _default);
    }
    if (((_type != "enum" && _type != "boolean") && !field->set(_default)) ||
        (_carries_value && !_carries_value()) || (_no_bits_carry_value && !_no_bits_carry_value()))
        return failValue("default", _default);
    return true;
}

bool ICDFieldReader::readMandatory(const ICDXmlAttributes& attributes) {
    auto numeric = [&](const char* name) { return Drevik::s_toBase10(attributes.text(name)); };
    _name = attributes.text("name");
    _type = attributes.text("type");
    _width_text = numeric("width");
    _offset_text = numeric("offset");
    _min = numeric("min");
    _max = numeric("max");
    _weight = attributes.text("weight").empty() ? "1" : numeric("weight");
    _offset_value = attributes.text("offsetvalue").empty() ? "0" : numeric("offsetvalue");
    _unit = attributes.text("unit");
    _default = numeric("default");
    _encoding = attributes.text("encoding");
    _ui = Drevik::s_tolower(attributes.text("ui"));
    _display = Drevik::s_tolower(attributes.text("display"));
    _resolution = numeric("resolution");
    _reserved = Drevik::s_tolower(attributes.text("reserved"));

    if (_type.empty() || _width_text.empty() || _name.empty() || _offset_text.empty()) {
        std::string missing;
        for (const auto& [attribute, text] : {std::pair<const char*, const std::string&>{"type", _type},
                                              {"name", _name}, {"width", _width_text}, {"offset", _offset_text}})
            if (text.empty()) missing += std::string(missing.empty() ? "" : ", ") + attribute;
        _handler.appendparseXMLFieldError(_message->getName(), _name,
                                          "Missing mandatory attributes for field ( " + missing + " )");
        _access.appendLine("type = " + icdreader::shownInRecord(_type));
        _access.appendLine("name = " + icdreader::shownInRecord(_name));
        _access.appendLine("width = " + icdreader::shownInRecord(_width_text));
        _access.appendLine("offset = " + icdreader::shownInRecord(_offset_text));
        return false;
    }
    std::int32_t number = 0;
    if (!icdreader::readSigned32(_width_text, &number)) return fail("Converting width attribute");
    _width = static_cast<unsigned int>(number);
    if (!icdreader::readSigned32(_offset_text, &number))
        return fail("Converting offset/start attribute");
    _start = static_cast<unsigned int>(number);
    _type = Drevik::s_tolower(_type);
    return true;
}

bool ICDFieldReader::makeField(const rapidxml::xml_node<char>* element,
                               ICDGenericMessageField** field) {
    using F = ICDAbstractFactory;
    *field = nullptr;
    if (_type == "spare") return true;
    if (_type == "int") return makeNumeric<int, BoundCheck::Signed>(&F::new_ICDIntegerMessageField, field);
    if (_type == "uint")
        return makeNumeric<unsigned int, BoundCheck::None>(&F::new_ICDUnsignedIntegerMessageField, field);
    if (_type == "short") return makeNumeric<short, BoundCheck::Signed>(&F::new_ICDShortMessageField, field);
    if (_type == "ushort")
        return makeNumeric<unsigned short, BoundCheck::None>(&F::new_ICDUnsignedShortMessageField, field);
    if (_type == "long") return makeNumeric<long, BoundCheck::Signed>(&F::new_ICDLongMessageField, field);
    if (_type == "ulong")
        return makeNumeric<unsigned long, BoundCheck::None>(&F::new_ICDUnsignedLongMessageField, field);
    if (_type == "long64")
        return makeNumeric<long long, BoundCheck::Signed>(&F::new_ICDLongLongMessageField, field);
    if (_type == "ulong64")
        return makeNumeric<unsigned long long, BoundCheck::Unsigned>(
            &F::new_ICDUnsignedLongLongMessageField, field);
    if (_type == "float")
        return makeNumeric<float, BoundCheck::SignedWhenMinNegative>(&F::new_ICDFloatMessageField, field);
    if (_type == "double")
        return makeNumeric<double, BoundCheck::SignedWhenMinNegative>(&F::new_ICDDoubleMessageField, field);
    if (_type == "string") return makeString(field);
    if (_type == "enum") return makeEnum(element, field);
    if (_type == "boolean") {
        *field = _factory.new_ICDBooleanMessageField(_start, _name, _is_request);
        _default = _default.empty() ? "false" : Drevik::s_tolower(_default);
        return *field != nullptr || fail("Constructor");
    }
    return failAttribute("Constructor: unknown field type", "type", _type);
}

// The range attributes are numbers in the notations of a description (after
// the base-10 rewrite only decimal texts remain), and an unsigned kind holds
// no negative one.
template <class T>
bool ICDFieldReader::checkNumberTexts() {
    std::string failures;
    const std::pair<const char*, const std::string*> texts[] = {
        {"Weight '", &_weight}, {"OffsetValue '", &_offset_value}, {"Min '", &_min}, {"Max '", &_max}};
    for (const auto& [label, text] : texts) {
        if (text->empty()) continue;
        IcdNumberText number;
        const bool read = icd_read_number_text(*text, true, &number);
        if (read && !(std::is_unsigned_v<T> && number.value < 0)) continue;
        failures += label + icdreader::shownInRecord(*text) + "' ";
    }
    return failures.empty() || fail("Error converting attributes: " + failures);
}

// Whether every value of the field could be encoded at all with its width,
// weight and encoding; an encoding a plug-in brings is not known yet.
template <class T>
bool ICDFieldReader::checkEncodable(T min, T weight, T offset) {
    if (_width > 64) return failAttribute("Numeric field wider than 64 bits", "width", _width_text);
    const std::string word = Drevik::s_tolower(_encoding);
    const bool expression = !word.empty() && word[0] == '=';
    static const char* const kCoreEncodings[] = {"", "bcd", "sign_module", "real", "swapbyte", "swapword", "swapdword"};
    _encoding_from_plugin = !expression && std::find(std::begin(kCoreEncodings), std::end(kCoreEncodings), word) ==
                                               std::end(kCoreEncodings);
    if (_encoding_from_plugin) return true;
    if (expression) {
        double slot = 0;
        const te_binding bindings[] = {{"f_off", &slot, TE_VARIABLE, nullptr}, {"f_min", &slot, TE_VARIABLE, nullptr},
                                       {"f_max", &slot, TE_VARIABLE, nullptr}, {"f_raw", &slot, TE_VARIABLE, nullptr},
                                       {"f_lsb", &slot, TE_VARIABLE, nullptr}};
        int error = 0;
        te_node* tree = te_compile(word.c_str() + 1, bindings, 5, &error);
        if (tree == nullptr)
            return failAttribute("Expression does not compile, error at character " + std::to_string(error),
                                 "encoding", _encoding);
        te_free(tree);
        return true;
    }
    // The linear part of every core encoding divides by the weight.
    if (!(weight > T(0))) return failAttribute("Weight must be above 0", "weight", _weight);
    constexpr unsigned typeBits = icd_value_traits<T>::bits;
    if (word == "sign_module" && _width != 0 && (_width < 2 || _width - 1 > typeBits))
        return failAttribute("Sign and magnitude needs 2 to " + std::to_string(typeBits + 1) + " bits", "width",
                             _width_text);
    // These two carry the value itself: a weight or offset would be shown
    // in the range and never applied.
    if ((word == "bcd" || word == "sign_module") && (weight != T(1) || offset != T(0)))
        std::cout << "WARNING:: field " << _message->getName() << "/" << _name << ": encoding '" << _encoding
                  << "' carries the value itself; weight " << _weight << " and offsetvalue " << _offset_value
                  << " are not applied" << std::endl;
    return true;
}

template <class T, ICDFieldReader::BoundCheck Check, class Maker>
bool ICDFieldReader::makeNumeric(Maker make, ICDGenericMessageField** field) {
    _numeric = true;
    if (!checkNumberTexts<T>()) return false;
    T min{}, max{}, weight{}, offset{};
    std::string error;
    if (!set_numeric_field<T>(_weight, &weight, _max, &max, _min, &min, _offset_value, &offset,
                              _width, &error))
        return fail(icdreader::shownInRecord(error));
    narrowToEncoding<T>(_encoding, _width, !_min.empty(), !_max.empty(), &min, &max);
    // An IEEE encoding carries its type's range, not a linear field's of the
    // same width: its bits are checked once it is installed.
    // A weight whose steps over the width reach beyond the type's numbers.
    if constexpr (std::is_floating_point_v<T>) {
        const long double reach = std::fabs(static_cast<long double>(weight)) * std::ldexp(1.0L, std::min(_width, 64u));
        if (_width != 0 && Drevik::s_tolower(_encoding) != "real" &&
            !(reach + std::fabs(static_cast<long double>(offset)) <= static_cast<long double>(std::numeric_limits<T>::max())))
            return failAttribute("Weight reaches beyond the numbers of the type in " + std::to_string(_width) + " bits",
                                 "weight", _weight);
    }
    if constexpr (Check == BoundCheck::Signed || Check == BoundCheck::SignedWhenMinNegative) {
        // A range given only its top, beyond what a signed raw number
        // reaches, starts at the offset: the raw is unsigned (a sensor of
        // -40..215 on 8 bits: offsetvalue -40, max 215).
        const std::string word = Drevik::s_tolower(_encoding);
        if (_min.empty() && !_max.empty() && _width >= 1 && _width <= 64 && weight > T(0) &&
            (word.empty() || word.rfind("swap", 0) == 0)) {
            const long double signedTop =
                static_cast<long double>(offset) +
                static_cast<long double>(weight) * (std::ldexp(1.0L, static_cast<int>(_width) - 1) - 1);
            if (static_cast<long double>(max) > signedTop) min = offset;
        }
    }
    if constexpr (Check != BoundCheck::None) {
        // The raw is signed where the range needs a negative raw number (a
        // weight that is not above 0, refused below, keeps the kind's sign).
        const bool isSigned =
            weight > T(0) ? Check != BoundCheck::Unsigned && min < offset
                          : Check == BoundCheck::Signed || (Check == BoundCheck::SignedWhenMinNegative && min < 0);
        if (Drevik::s_tolower(_encoding) != "real" &&
            !bound_consistency<T>(min, max, static_cast<T>(_width), weight, offset, isSigned, &error))
            return fail(error);
    }
    if (!checkEncodable<T>(min, weight, offset)) return false;
    if (!_min.empty() && !_max.empty() && max < min) return failAttribute("Min above max", "min", _min + ", max = " + _max);
    FieldHolder made((_factory.*make)(_start, _width, _name, min, max, weight, offset, _is_request));
    if (!made) return fail("Constructor");

    if constexpr (std::is_same_v<T, double>) {
        bool fractional = false;
        const double resolution = resolutionOfWeight(weight, &fractional);
        if (fractional) made->setDataResolution(resolution);
    }
    if (!_encoding.empty()) {
        if (!setNumericEncoding<T>(made.get(), weight, offset, _encoding))
            return fail("Setting transcoder (" + icdreader::shownInRecord(_encoding) + ")");
        // A real-encoded float starts at 0 where its range holds 0; every
        // other field at its range minimum, as the encoding carries it.
        if constexpr (std::is_same_v<T, float>) {
            if (Drevik::s_tolower(_encoding) == "real" && min <= 0.0f && max >= 0.0f) made->set(0.0f);
        }
    }
    // The range the description gives must be one the bits carry (a field
    // without a default starts at its minimum). Ranges left to their
    // defaults follow the width and the encoding already.
    if (auto* typed = dynamic_cast<ICDNumericMessageField<T>*>(made.get())) {
        if (!_min.empty() && !numericCarriesText(*typed, _min, min)) return failValue("min", _min);
        if (!_max.empty() && !numericCarriesText(*typed, _max, max)) return failValue("max", _max);
        _carries_value = [typed] { return numericCarries(*typed, valueOf(*typed)); };
        if (_width == 0) _no_bits_carry_value = [typed] { return noBitsCarry(*typed, valueOf(*typed)); };
    }
    *field = made.release();
    return true;
}

bool ICDFieldReader::makeString(ICDGenericMessageField** field) {
    *field = _factory.new_ICDStringMessageField(_start, _width, _name, _is_request);
    if (*field == nullptr) return fail("Constructor");
    // A text its bytes cannot hold (a 0-bit string takes any text) is one the
    // field's own pack refuses.
    ICDGenericMessageField* made = *field;
    _carries_value = [this, made] {
        std::vector<unsigned char> bytes(ICDAbstractRaw::getNumOfByte(_message->getBitLength()) + 1, 0);
        ICDRawData scratch{bytes.data(), bytes.size(), 0, ICD_RAWDATA__OK};
        return made->pack(&scratch);
    };
    if (_encoding.empty()) return true;
    auto transcoder = std::make_unique<ICDDefaultStringTranscoder>(_encoding);
    if ((*field)->setEncodingFrom(transcoder.get())) {
        transcoder.release();  // the field owns it now
        std::cout << "WARNING:: on string field " << _name << " encoding '" << _encoding
                  << "' not yet handled. It could be used by any plugin. Using default one meantime .."
                  << std::endl;
    }
    return true;
}

bool ICDFieldReader::makeEnum(const rapidxml::xml_node<char>* element,
                              ICDGenericMessageField** field) {
    if (_width > 64) return failAttribute("Field wider than 64 bits", "width", _width_text);
    std::map<std::string, unsigned int> values;
    if (!readValues(element, &values)) return false;
    FieldHolder made(_factory.new_ICDEnumMessageField(_start, _width, _name, values, _is_request));
    if (!made) return fail("Constructor");
    if (!checkEnumValues(made.get())) return false;
    *field = made.release();
    return true;
}

// Every entry's number within the field's bits (a 0-bit field, which puts
// nothing on the bus, takes any number, as its set does).
bool ICDFieldReader::checkEnumValues(ICDGenericMessageField* field) {
    if (_width == 0) return true;
    for (const EnumValue& value : _enum_values) {
        if (value.number > field->getBoundMax()) return failValue("value " + value.name, value.text);
    }
    return true;
}

bool ICDFieldReader::readValues(const rapidxml::xml_node<char>* element,
                                std::map<std::string, unsigned int>* map) {
    const rapidxml::xml_node<char>* values = element->first_node();
    if (values == nullptr) {
        treeError("values", std::string(), false);
        return false;
    }
    if (Drevik::s_tolower(icdreader::nameOf(values)) != "values") {
        treeError("values", icdreader::nameOf(values), true);
        return false;
    }
    for (auto* value = values->first_node(); value != nullptr; value = value->next_sibling()) {
        if (Drevik::s_tolower(icdreader::nameOf(value)) != "value") {
            treeError("value", icdreader::nameOf(value), true);
            return false;
        }
        const rapidxml::xml_attribute<char>* first = value->first_attribute();
        if (first == nullptr) return fail("Missing mandatory attriute name");
        const std::string attributeName(first->name(), first->name_size());
        if (Drevik::s_tolower(attributeName) != "name") {
            treeError("name", attributeName, true);
            return false;
        }
        const std::string name(first->value(), first->value_size());
        const std::string text = Drevik::s_toBase10(icdreader::valueOf(value));
        // Numbers run to 4294967295 (a minus counts down from 2^32); one
        // beyond is not a number of an enumeration.
        std::uint32_t number = 0;
        if (!icdreader::readUnsigned32(text, &number)) return failValue("value " + name, text);
        if (map->emplace(name, number).second)  // the first number of a name counts
            _enum_values.push_back({name, number, text});
        if (_default.empty()) _default = name;
    }
    return true;
}

bool ICDFieldReader::applySettings(ICDGenericMessageField* field) {
    field->setUnit(_unit);
    field->setType(_type);
    if (!_display.empty()) field->setDisplayDigitBase(_display);
    if (!_ui.empty()) field->setPreferredUiRapresentation(_ui);
    tellUnknownKeywords(field);
    if (!_resolution.empty()) {
        double resolution = 0;
        if (!icdreader::readDouble(_resolution, &resolution))
            return fail("Converting resolution (" + icdreader::shownInRecord(_resolution) + ")");
        if (resolution < 0) return failAttribute("Resolution below 0", "resolution", _resolution);
        field->setDataResolution(resolution);
    }
    return true;
}

bool ICDFieldReader::applyReservation(ICDGenericMessageField* field,
                                      const rapidxml::xml_node<char>* element) {
    if (_reserved != "true") return true;
    field->setReservationTo(&_handler);
    std::string value = Drevik::s_toBase10(icdreader::valueOf(element));
    if (value.empty()) value = _default;
    if (value.empty()) return fail("Setting reserved value ( no value CDATA or Default )");
    // A writable field sends its reserved value: one it refuses, or one its
    // bits cannot carry, would go out as another.
    const bool taken = field->set(value);
    if (!field->isReadOnly() && (!taken || (_carries_value && !_carries_value())))
        return failValue("reserved value", value);
    std::cout << "reserved field " << _name << " setted to " << field->get() << std::endl;
    return true;
}

bool ICDFieldReader::fail(const std::string& detail) {
    _handler.appendparseXMLFieldError(_message->getName(), _name, detail);
    return false;
}

// A field of a transmit message is packed once into bytes of its message's
// length: a field that cannot be (a place the bits cannot be written at, a
// value its encoding refuses) would make every commit of its message fail.
//
// A field of a received message is never packed; its bits must be readable
// at its place instead, or every reception of its message would fail.
bool ICDFieldReader::checkPackable(ICDGenericMessageField* field) {
    // What the bytes hold does not matter: one buffer serves every field.
    thread_local std::vector<unsigned char> buffer;
    const unsigned long long bytes = ICDAbstractRaw::getNumOfByte(_message->getBitLength());
    if (buffer.size() < bytes + 1) buffer.resize(bytes + 1);
    ICDRawData scratch{buffer.data(), bytes, static_cast<std::uint32_t>(_message->getBitLength()), ICD_RAWDATA__OK};
    if (_is_request) return checkReadable(field, scratch);
    // A plug-in's encoding comes later: only the place can be tried.
    if (_encoding_from_plugin)
        return _type == "string" || field->packUnsigned(0, &scratch) ||
               failAttribute("Field cannot be packed at its place in the message", "offset", _offset_text);
    // The value it starts at goes out in its first frame, whichever
    // encoding carries it: one whose raw number the bits do not give back
    // as that value (a swapped minimum beyond 32 bits) is refused as the
    // linear encoding's is, not sent as another.
    if (_numeric && _carries_value && !_carries_value()) return failValue("value", field->get());
    if (field->pack(&scratch)) return true;
    if (_carries_value && !_carries_value()) return failValue("value", field->get());
    // The place takes a number, so the value is at fault: its encoding
    // gives a raw number its bits cannot hold (an expression's, say).
    if (_type != "string" && field->packUnsigned(0, &scratch)) return failValue("value", field->get());
    return failAttribute("Field cannot be packed at its place in the message", "offset", _offset_text);
}

// The bits of the field read at its place, as every reception reads them
// (whatever they hold: a value its encoding refuses is told when received).
bool ICDFieldReader::checkReadable(ICDGenericMessageField* field, ICDRawData scratch) {
    bool readable = false;
    if (_type == "string") {
        std::vector<unsigned char> characters(field->getLength() / 8 + 1);
        readable = field->unpackAsCharArray(scratch, characters.data(), field->getLength() / 8);
    } else {
        unsigned long long bits = 0;
        readable = field->unpackUnsigned(scratch, &bits);
    }
    return readable || failAttribute("Field cannot be read at its place in the message", "offset", _offset_text);
}

// Keywords the field does not know are kept as today (the form chooses), and
// told.
void ICDFieldReader::tellUnknownKeywords(ICDGenericMessageField* field) {
    const std::string where = "WARNING:: field " + _message->getName() + "/" + _name + ": ";
    if (!_display.empty() && field->getDisplayDigitBase() == ICD_DIGITBASE__DEFAULT)
        std::cout << where << "display '" << _display
                  << "' is none of decimal, hexadecimal, binary; the default base is used" << std::endl;
    if (!_ui.empty() && field->getPreferredUiRapresentation() == ICD_UIDISPLAY__DEFAULT)
        std::cout << where << "ui '" << _ui << "' names no widget; the form chooses one" << std::endl;
}

bool ICDFieldReader::failAttribute(const std::string& reason, const std::string& attribute,
                                   const std::string& text) {
    return fail(reason + " ( " + attribute + " = " + icdreader::shownInRecord(text) + " )");
}

bool ICDFieldReader::failValue(const std::string& what, const std::string& text) {
    return fail("Value the field cannot carry in " + std::to_string(_width) + " bits ( " +
                icdreader::shownInRecord(what) + " = " + icdreader::shownInRecord(text) + " )");
}

void ICDFieldReader::treeError(const std::string& expected, const std::string& found,
                               bool withFound) {
    _handler.appendparseXMLMessageError(_message_name_text, "Error on XML Tree");
    _access.appendLine("Expected " + expected + (withFound ? " instead of " + found : std::string()));
}
