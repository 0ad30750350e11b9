#pragma once
// Finding and opening the session file, the start banner, and the search for
// tool plug-ins.

#include <QFileInfo>
#include <QString>
#include <QStringList>

class QSettings;

namespace SessionFile {

// Session files are read as QSettings reads INI files, in UTF-8, or in
// Latin-1 when their bytes are not valid UTF-8; a write changes only the
// lines of the keys written (SessionIni). A session file that does not exist
// (or is a folder) reads as an empty session, with one line saying so on the
// error stream; one that exists but cannot be read also reads as empty, is
// said so, and is never written over.

// The session chosen by name. With APPDATA set: the INI file
// <APPDATA>/Morvath/<CXX_ARCH>/<name>.ini, and the lines "ApplicationData: "
// and "IniFile        : " on standard output. Without it: the user-scope INI
// settings of the organisation "Morvath/<CXX_ARCH>" and application <name>.
QSettings* openByName(const QString& sessionName);

// The session file given directly; `sessionName` gets its base name (the
// file name up to its first ".").
QSettings* openFile(const QFileInfo& file, QString* sessionName);

// Saves the keys the settings hold (SessionIni::save: merged with what the
// file holds now, under the locks every run's save takes); empty when the
// file was written (or nothing was to be written), else the reason it was
// not. A failure leaves the old file as it was and is said on the error
// stream. The program's own saves after a change are made the same way.
QString save(QSettings* settings);

// Globals/InterfaceSize: 0 when absent; a value that is not a whole number
// (a word, a fraction, a negative number, one beyond an int) also builds no
// interface, with one line naming the key and the value on the error stream.
int interfaceCount(QSettings* settings);

// The start banner, each line ended by "\n".
QString banner(const QString& sessionName, const QString& legacyName, const QString& legacyVersion);

// The tool plug-in files, absolute and each once in text order: the files of
// `sessionFolder`/options and of `programFolder` whose names match the
// plug-in pattern (listed on standard output), then the files named by the
// keys Tools/Plugin_0 to Tools/Plugin_98 (path rule) that exist.
QStringList toolPlugins(QSettings* settings, const QString& sessionFolder, const QString& programFolder);

// The pattern a plug-in library's file name matches.
extern const char* const kPluginPattern;

} // namespace SessionFile
