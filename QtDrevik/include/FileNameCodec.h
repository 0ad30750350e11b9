#pragma once
// File names are bytes: a name read from the command line, a session file
// or the file system names the file with those very bytes, whether or not
// they are UTF-8. Qt turns names into text with the locale's codec
// (QFile::decodeName, QString::fromLocal8Bit) and back (QFile::encodeName);
// its UTF-8 codec puts U+FFFD in place of a byte that is not UTF-8, and
// the name is lost. This codec reads UTF-8 as UTF-8 and each byte that is
// not part of valid UTF-8 as the lone surrogate U+DC80..U+DCFF (as Python's
// "surrogateescape" does), and writes those back as the byte they stand
// for: every name goes there and back unchanged.
#include <QByteArray>
#include <QString>

#include <functional>

class QTextCodec;

namespace FileNameCodec {

// The codec's name, for QTextCodec::codecForName and QSettings::setIniCodec.
inline constexpr char kName[] = "UTF-8 with escaped bytes";

// The codec (made once, owned by Qt's codec list).
QTextCodec* codec();

// Makes it the locale's codec where the locale's is UTF-8 (a locale of
// another single-byte encoding keeps every byte already). The library does
// this as the application object is made.
void install();

// The name a session file's text `name` means. A session written in
// Latin-1 reads its names as text ("d\xe9mo.xml" as démo.xml), which names
// the file a Windows session meant; here a name may also be the very bytes
// written. `where` maps a name to the path it is looked for at. The text's
// file when it is there; else, for a text of Latin-1 characters, the file
// its bytes name, there or not (a file made then has the session's bytes
// as its name).
QString nameMeant(const QString& name, const std::function<QString(const QString&)>& where);

}  // namespace FileNameCodec
