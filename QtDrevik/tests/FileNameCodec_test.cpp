// Names are bytes: every name goes from bytes to text and back unchanged,
// UTF-8 or not, whole or in pieces.
#include "FileNameCodec.h"

#include <QFile>
#include <QTextCodec>
#include <QTextDecoder>

#include <gtest/gtest.h>

#include <memory>

TEST(FileNameCodec, EveryNameGoesToTextAndBackUnchanged)
{
    FileNameCodec::install();
    ASSERT_EQ(QTextCodec::codecForLocale(), FileNameCodec::codec());
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;  // as read
    } cases[] = {
        {"ASCII", "plain/name.xml", "plain/name.xml"},
        {"UTF-8", "caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80", QString::fromUtf8("caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80")},
        {"Latin-1 bytes", "fold\xff\xe9", QString("fold") + QChar(0xDCFF) + QChar(0xDCE9)},
        {"a sequence cut short", "a\xe2\x82", QString("a") + QChar(0xDCE2) + QChar(0xDC82)},
        {"an overlong form", "\xc0\xaf", QString() + QChar(0xDCC0) + QChar(0xDCAF)},
        {"an encoded surrogate", "\xed\xa0\x80", QString() + QChar(0xDCED) + QChar(0xDCA0) + QChar(0xDC80)},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", QString() + QChar(0xDCF4) + QChar(0xDC90) + QChar(0xDC80) + QChar(0xDC80)},
        {"a byte order mark", "\xef\xbb\xbfx", QString(QChar(0xFEFF)) + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QFile::decodeName(c.bytes), c.text);
        EXPECT_EQ(QFile::encodeName(QFile::decodeName(c.bytes)), c.bytes);
        EXPECT_EQ(QString::fromLocal8Bit(c.bytes).toLocal8Bit(), c.bytes);
        // Fed a byte at a time, as a stream reads it, and a byte more: the
        // same text.
        std::unique_ptr<QTextDecoder> decoder(FileNameCodec::codec()->makeDecoder(QTextCodec::IgnoreHeader));
        QString pieces;
        for (char byte : c.bytes + "!")
            pieces += decoder->toUnicode(&byte, 1);
        EXPECT_EQ(pieces, c.text + "!");
    }
    // A lone surrogate that stands for no byte is written as "?".
    EXPECT_EQ(QFile::encodeName(QString("a") + QChar(0xD800) + "b"), QByteArray("a?b"));
}

// A name read from a Latin-1 session is text: the file of that text when it
// is there (a session made on Windows), else the file of its very bytes.
TEST(FileNameCodec, ANameReadAsLatin1NamesTheFileThatIsThere)
{
    FileNameCodec::install();
    const QString text = QString::fromUtf8("d\xc3\xa9mo.xml");  // read from "d\xe9mo.xml"
    const QString bytes = QFile::decodeName("d\xe9mo.xml");
    const struct {
        const char* what;
        bool textThere, bytesThere;
        QString meant;
    } cases[] = {
        {"only the text's file", true, false, text},
        {"only the bytes' file", false, true, bytes},
        {"both: the text's", true, true, text},
        {"neither: the bytes, which a file made then is named by", false, false, bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.textThere)
            ASSERT_TRUE(QFile(dir.filePath(text)).open(QIODevice::WriteOnly));
        if (c.bytesThere)
            ASSERT_TRUE(QFile(dir.filePath(bytes)).open(QIODevice::WriteOnly));
        const auto where = [&dir](const QString& name) { return dir.filePath(name); };
        EXPECT_EQ(FileNameCodec::nameMeant(text, where), c.meant);
        // A name that no Latin-1 reading made stays as it is.
        const QString wide = QString::fromUtf8("\xe2\x82\xac") + text;
        EXPECT_EQ(FileNameCodec::nameMeant(wide, where), wide);
    }
}
