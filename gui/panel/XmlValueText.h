#pragma once

// Attribute values of an XML file as text, both ways, in the file's own
// encoding: what the bus configuration dialog shows of a value, and the
// bytes it puts between the value's quotes when the user changed it.

#include <QByteArray>
#include <QString>

#include <string>

class QTextCodec;

namespace XmlValueText {

// The codec of the encoding the file's declaration names; UTF-8 when it
// names none (or there is no declaration). Null when Qt knows no codec of
// that name.
QTextCodec* declaredCodec(const std::string& file);

// The value as an XML reader gives it: the bytes decoded by `codec` (by
// UTF-8 when null), character and entity references resolved, and line
// breaks and tabs written literally in the file read as blanks.
QString decode(const char* bytes, std::size_t size, QTextCodec* codec);

// The bytes of `value` between quotes `quote`: encoded by `codec`, with a
// character reference for every character the codec cannot hold (any
// beyond ASCII when it is null), for the markup characters and the quote,
// and for line breaks and tabs (which a reader would take as blanks).
QByteArray encode(const QString& value, char quote, QTextCodec* codec);

}  // namespace XmlValueText
