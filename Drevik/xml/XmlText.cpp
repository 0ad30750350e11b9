#include "XmlText.h"

#include <fstream>
#include <iterator>

namespace ICDUtils {
namespace xmltext {

namespace {
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
}  // namespace

bool loadForParsing(const std::string& fileName, std::vector<char>& text) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    text.push_back('\0');
    return true;
}

bool sameWordIgnoringCase(const char* text, std::size_t size, const char* word) {
    std::size_t i = 0;
    for (; i < size && word[i]; ++i) {
        if (asciiLower(text[i]) != asciiLower(word[i])) return false;
    }
    return i == size && !word[i];
}

bool namedIgnoringCase(const rapidxml::xml_base<char>* item, const char* word) {
    return sameWordIgnoringCase(item->name(), item->name_size(), word);
}

}  // namespace xmltext
}  // namespace ICDUtils
