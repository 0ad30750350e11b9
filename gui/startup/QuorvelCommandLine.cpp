/*
 * Declares the options once as members, registers them with Qt's parser and later uses the same
 * members as keys to query it. The accessors give meaningful answers only after process has run.
 */
#include "QuorvelCommandLine.h"

#include "AppIdentity.h"

#include <QCoreApplication>
#include <QDir>

QuorvelCommandLine::QuorvelCommandLine()
    : m_session(QStringList{"s", "session"}, QCoreApplication::translate("main", "Set the platform application session to run"),
                "name")
    , m_appdata(QStringList{"a", "appdata"}, QCoreApplication::translate("main", "Set the application data to dir"), "dir")
    , m_batch(QStringList{"b", "batch"}, QCoreApplication::translate("main", "Run python script in batch mode"), "file")
    , m_cli(QStringList{"i", "cli"}, QCoreApplication::translate("main", "Run interactive cli python console instead of gui"))
    , m_ini(QStringList{"I", "ini"}, QCoreApplication::translate("main", "Manage session by using ini file"), "inifile")
    , m_python(QStringList{"P", "python"}, QCoreApplication::translate("main", "Set python home environment"), "dir")
{
    // Set before process, because --help prints this text and exits there.
    m_parser.setApplicationDescription(QUORVEL_DESCRIPTION);
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    // Help and version already own the short names h and v, so a new option cannot take them.
    for (const QCommandLineOption* option : {&m_session, &m_appdata, &m_batch, &m_cli, &m_ini, &m_python})
        m_parser.addOption(*option);
}

void QuorvelCommandLine::process(const QCoreApplication& app)
{
    m_parser.process(app);
}

QString QuorvelCommandLine::batchPath(const QString& value, const QString& folder)
{
    // With folder "/opt/app", "run.py" becomes "/opt/app/run.py" and "./run.py" becomes
    // "/opt/app/./run.py", as nothing is cleaned. An absolute path is returned unchanged.
    if (QDir::isRelativePath(value))
        return folder + "/" + value;
    return value;
}
