#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "QICDFormWriter.h"

// Appending pieces of the Qt Designer format to one growing text, so a form
// of thousands of fields is written in linear time. Attribute values and
// element texts are escaped here, at the one place where they are written.
class QICDFormXml {
public:
    using Attributes = std::initializer_list<std::pair<const char*, std::string_view>>;

    static void start(std::string& out, const char* tag, Attributes attributes = {})
    {
        openTag(out, tag, attributes);
        out += ">\n";
    }

    static void end(std::string& out, const char* tag)
    {
        out += "</";
        out += tag;
        out += ">\n";
    }

    static void empty(std::string& out, const char* tag, Attributes attributes = {})
    {
        openTag(out, tag, attributes);
        out += "/>\n";
    }

    // <tag>text</tag> on one line.
    static void value(std::string& out, const char* tag, std::string_view text)
    {
        out += '<';
        out += tag;
        out += '>';
        QICDFormWriter::appendEscaped(out, text);
        out += "</";
        out += tag;
        out += ">\n";
    }

    // <property name="name"><valueTag>text</valueTag></property>
    static void property(std::string& out, std::string_view name, const char* valueTag,
                         std::string_view text)
    {
        start(out, "property", {{"name", name}});
        value(out, valueTag, text);
        end(out, "property");
    }

    static void sizeProperty(std::string& out, const char* name, int width, int height)
    {
        start(out, "property", {{"name", name}});
        start(out, "size");
        value(out, "width", std::to_string(width));
        value(out, "height", std::to_string(height));
        end(out, "size");
        end(out, "property");
    }

private:
    static void openTag(std::string& out, const char* tag, Attributes attributes)
    {
        out += '<';
        out += tag;
        for (const auto& attribute : attributes) {
            out += ' ';
            out += attribute.first;
            out += "=\"";
            QICDFormWriter::appendEscaped(out, attribute.second);
            out += '"';
        }
    }
};
