/*
 * Loads a file into a buffer for in-place parsing, compares words with ASCII letters folded to
 * lower case, and finds an element's end in raw text. The name comparison hands a parsed name and
 * its length to the word comparison. The end search needs no parsed tree, as it counts open tags
 * in the text itself.
 */
#include "XmlText.h"

#include <cstring>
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
    // Even an empty file leaves one byte here, so the buffer is one longer than the file.
    text.push_back('\0');
    return true;
}

bool sameWordIgnoringCase(const char* text, std::size_t size, const char* word) {
    std::size_t i = 0;
    for (; i < size && word[i]; ++i) {
        if (asciiLower(text[i]) != asciiLower(word[i])) return false;
    }
    // Both must end together: "ab" against "abc" stops at i = 2 with 'c' left, so a mere prefix
    // fails.
    return i == size && !word[i];
}

bool namedIgnoringCase(const rapidxml::xml_base<char>* item, const char* word) {
    return sameWordIgnoringCase(item->name(), item->name_size(), word);
}

std::size_t elementEnd(const std::string& text, std::size_t start) {
    const std::size_t npos = std::string::npos;
    // Markup that holds no elements, as its opening and closing texts.
    static const char* const kSkipped[][2] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    int depth = 0;
    std::size_t at = start;
    while (at < text.size()) {
        at = text.find('<', at);
        if (at == npos) return npos;
        bool skipped = false;
        for (const auto& markup : kSkipped) {
            if (text.compare(at, std::strlen(markup[0]), markup[0]) != 0) continue;
            // The search starts past the opening text, so the dashes of "<!-->" cannot also close
            // it.
            const std::size_t close = text.find(markup[1], at + std::strlen(markup[0]));
            if (close == npos) return npos;
            at = close + std::strlen(markup[1]);
            skipped = true;
            break;
        }
        if (skipped) continue;
        // A tag: its end is the first ">" outside quotes.
        char quote = 0;
        std::size_t end = at + 1;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (quote)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (end >= text.size()) return npos;
        // In "<a><b/></a>" the depth goes 1, 1, 0 and the result is 11.
        if (text[at + 1] == '/')
            --depth;
        else if (text[end - 1] != '/')
            ++depth;
        at = end + 1;
        if (depth <= 0) return at;
    }
    return npos;
}

}  // namespace xmltext
}  // namespace ICDUtils
