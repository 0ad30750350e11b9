#include "FileNameCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace FileNameCodec {

namespace {

// Qt 5's converter state has three numbers of the codec's own: the first
// holds what one call leaves to the next (up to three bytes of a sequence
// cut short, or a high surrogate), the second whether a byte order mark was
// looked for or written.
constexpr int kPending = 0;
constexpr int kHeader = 1;

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `in` (`available` bytes there),
// 0 where it is not valid, -1 where it is valid so far but cut short.
int sequenceLength(const uchar* in, int available, uint* code)
{
    const uchar lead = in[0];
    int length = 0;
    uint min = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, *code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, *code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, *code = lead & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (i >= available) {
            // Cut short: valid only while what there is could still begin
            // a valid sequence.
            if (i == 2 && ((lead == 0xE0 && in[1] < 0xA0) || (lead == 0xED && in[1] >= 0xA0)
                           || (lead == 0xF0 && in[1] < 0x90) || (lead == 0xF4 && in[1] >= 0x90)))
                return 0;
            return -1;
        }
        if (!isContinuation(in[i]))
            return 0;
        *code = (*code << 6) | (in[i] & 0x3F);
    }
    if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
        return 0;
    return length;
}

class EscapingUtf8Codec : public QTextCodec {
public:
    QByteArray name() const override { return kName; }
    int mibEnum() const override { return 32618; }  // none of IANA's

protected:
    QString convertToUnicode(const char* chars, int length, ConverterState* state) const override
    {
        // Bytes an earlier call left of a sequence cut short come first.
        QByteArray bytes;
        if (state && state->remainingChars > 0) {
            for (int i = 0; i < state->remainingChars; ++i)
                bytes.append(static_cast<char>((state->state_data[kPending] >> (8 * i)) & 0xFF));
            state->remainingChars = 0;
        }
        bytes.append(chars, length);
        const uchar* in = reinterpret_cast<const uchar*>(bytes.constData());
        const int size = bytes.size();
        int at = 0;
        if (state && !(state->flags & IgnoreHeader) && state->state_data[kHeader] == 0) {
            if (size < 3 && QByteArray("\xEF\xBB\xBF").startsWith(bytes)) {
                keep(in, size, state);
                return QString();
            }
            if (bytes.startsWith("\xEF\xBB\xBF"))
                at = 3;
            state->state_data[kHeader] = 1;
        }
        QString text;
        text.reserve(size);
        while (at < size) {
            uint code = 0;
            const int n = sequenceLength(in + at, size - at, &code);
            if (n == -1 && state) {
                keep(in + at, size - at, state);
                break;
            }
            if (n <= 0) {
                text.append(QChar(0xDC00 | in[at]));
                ++at;
                continue;
            }
            if (code >= 0x10000) {
                text.append(QChar(QChar::highSurrogate(code)));
                text.append(QChar(QChar::lowSurrogate(code)));
            } else {
                text.append(QChar(static_cast<ushort>(code)));
            }
            at += n;
        }
        return text;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        QByteArray bytes;
        bytes.reserve(length * 3);
        if (state && !(state->flags & IgnoreHeader) && state->state_data[kHeader] == 0) {
            bytes.append("\xEF\xBB\xBF");
            state->state_data[kHeader] = 1;
        }
        QString units;
        if (state && state->remainingChars > 0) {
            units.append(QChar(static_cast<ushort>(state->state_data[kPending])));
            state->remainingChars = 0;
        }
        units.append(in, length);
        for (int i = 0; i < units.size(); ++i) {
            const ushort unit = units.at(i).unicode();
            uint code = unit;
            if (QChar::isHighSurrogate(unit)) {
                if (i + 1 == units.size() && state) {
                    state->remainingChars = 1;
                    state->state_data[kPending] = unit;
                    break;
                }
                if (i + 1 < units.size() && QChar::isLowSurrogate(units.at(i + 1).unicode())) {
                    code = QChar::surrogateToUcs4(unit, units.at(i + 1).unicode());
                    ++i;
                } else {
                    bytes.append('?');
                    if (state)
                        ++state->invalidChars;
                    continue;
                }
            } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
                bytes.append(static_cast<char>(unit & 0xFF));  // an escaped byte
                continue;
            } else if (QChar::isLowSurrogate(unit)) {
                bytes.append('?');
                if (state)
                    ++state->invalidChars;
                continue;
            }
            if (code < 0x80) {
                bytes.append(static_cast<char>(code));
            } else if (code < 0x800) {
                bytes.append(static_cast<char>(0xC0 | (code >> 6)));
                bytes.append(static_cast<char>(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
                bytes.append(static_cast<char>(0xE0 | (code >> 12)));
                bytes.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                bytes.append(static_cast<char>(0x80 | (code & 0x3F)));
            } else {
                bytes.append(static_cast<char>(0xF0 | (code >> 18)));
                bytes.append(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
                bytes.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                bytes.append(static_cast<char>(0x80 | (code & 0x3F)));
            }
        }
        return bytes;
    }

private:
    // Keeps the start of a sequence cut short for the next call.
    static void keep(const uchar* in, int n, ConverterState* state)
    {
        state->state_data[kPending] = 0;
        for (int i = 0; i < n; ++i)
            state->state_data[kPending] |= uint(in[i]) << (8 * i);
        state->remainingChars = n;
    }
};

}  // namespace

QTextCodec* codec()
{
    // Qt keeps every codec made in its list and deletes them at its end.
    static QTextCodec* const made = new EscapingUtf8Codec;
    return made;
}

void install()
{
    QTextCodec* locale = QTextCodec::codecForLocale();
    if (locale != nullptr && locale != codec() && locale->mibEnum() == 106)
        QTextCodec::setCodecForLocale(codec());
}

QString nameMeant(const QString& name, const std::function<QString(const QString&)>& where)
{
    bool beyondAscii = false;
    for (const QChar c : name) {
        if (c.unicode() > 0xFF)
            return name;  // not read as Latin-1
        beyondAscii = beyondAscii || c.unicode() > 0x7F;
    }
    if (!beyondAscii || QFileInfo::exists(where(name)))
        return name;
    // A file not made yet (a form, an automations file) is made under the
    // bytes the session holds, which later runs then find.
    return QFile::decodeName(name.toLatin1());
}

}  // namespace FileNameCodec

namespace {
void installFileNameCodec()
{
    FileNameCodec::install();
}
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(installFileNameCodec)
