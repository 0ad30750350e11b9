#include "XmlValueText.h"

#include <QRegularExpression>
#include <QTextCodec>
#include <QVector>

namespace XmlValueText {

namespace {

// A character reference's or predefined entity's text, "#233", "#xE9" or
// "amp", as the code point it stands for; 0 when it is none of them.
uint referenced(const QString& name)
{
    if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
        return name.mid(2).toUInt(nullptr, 16);
    if (name.startsWith(QLatin1Char('#')))
        return name.mid(1).toUInt(nullptr, 10);
    static const struct {
        const char* name;
        char character;
    } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& entity : kEntities)
        if (name == QLatin1String(entity.name))
            return static_cast<uint>(entity.character);
    return 0;
}

QByteArray reference(uint codePoint) { return "&#" + QByteArray::number(codePoint) + ';'; }

}  // namespace

QTextCodec* declaredCodec(const std::string& file)
{
    // Only a declaration at the very start counts, after a byte order mark.
    std::size_t start = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (file.compare(start, 5, "<?xml") != 0)
        return QTextCodec::codecForName("UTF-8");
    const std::size_t end = file.find("?>", start);
    const QString declaration = QString::fromLatin1(file.data() + start,
                                                    static_cast<int>((end == std::string::npos ? file.size() : end) - start));
    static const QRegularExpression kEncoding(QStringLiteral("\\sencoding\\s*=\\s*([\"'])([A-Za-z0-9._-]+)\\1"));
    const QRegularExpressionMatch match = kEncoding.match(declaration);
    if (!match.hasMatch())
        return QTextCodec::codecForName("UTF-8");
    return QTextCodec::codecForName(match.captured(2).toLatin1());
}

QString decode(const char* bytes, std::size_t size, QTextCodec* codec)
{
    if (codec == nullptr)
        codec = QTextCodec::codecForName("UTF-8");
    QString raw = codec->toUnicode(bytes, static_cast<int>(size));
    // Line ends first become one line break each, then every literal
    // blank character a blank: what a reader makes of a value.
    raw.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar& c : raw)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    QString value;
    value.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const int semicolon = raw[i] == QLatin1Char('&') ? raw.indexOf(QLatin1Char(';'), i + 1) : -1;
        const uint codePoint = semicolon > i ? referenced(raw.mid(i + 1, semicolon - i - 1)) : 0;
        if (codePoint == 0 || codePoint > 0x10FFFF) {
            value += raw[i];
            continue;
        }
        value += QString::fromUcs4(&codePoint, 1);
        i = semicolon;
    }
    return value;
}

QByteArray encode(const QString& value, char quote, QTextCodec* codec)
{
    QByteArray text;
    text.reserve(value.size());
    const QVector<uint> codePoints = value.toUcs4();
    for (uint c : codePoints) {
        switch (c) {
        case '&': text += "&amp;"; continue;
        case '<': text += "&lt;"; continue;
        case '\t': case '\n': case '\r': text += reference(c); continue;
        default: break;
        }
        if (c == static_cast<uint>(quote)) {
            text += quote == '"' ? "&quot;" : "&apos;";
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            const QString character = QString::fromUcs4(&c, 1);
            // Without a header: a codec of a Unicode form would put a byte
            // order mark before every character.
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QByteArray bytes = codec ? codec->fromUnicode(character.constData(), character.size(), &state)
                                           : QByteArray();
            text += codec && state.invalidChars == 0 && !bytes.isEmpty() ? bytes : reference(c);
        }
    }
    return text;
}

}  // namespace XmlValueText
