#pragma once
// The program's command line: six options besides help and version. Short
// names are case-sensitive: -i (console) and -I (session file) differ.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

class QuorvelCommandLine
{
public:
    QuorvelCommandLine();

    // The parser's standard processing: help, version and unknown options
    // end the process there, as the parser does.
    void process(const QCoreApplication& app);

    bool hasSession() const { return m_parser.isSet(m_session); }
    bool hasAppData() const { return m_parser.isSet(m_appdata); }
    bool hasBatch() const { return m_parser.isSet(m_batch); }
    bool hasCli() const { return m_parser.isSet(m_cli); }
    bool hasIni() const { return m_parser.isSet(m_ini); }
    bool hasPython() const { return m_parser.isSet(m_python); }

    QString session() const { return m_parser.value(m_session); }
    QString appData() const { return m_parser.value(m_appdata); }
    QString batch() const { return m_parser.value(m_batch); }
    QString ini() const { return m_parser.value(m_ini); }
    QString python() const { return m_parser.value(m_python); }

    QString helpText() const { return m_parser.helpText(); }

    // A batch script path as run: a relative one is taken from `folder`
    // (the current folder, which is the program folder), joined with "/".
    static QString batchPath(const QString& value, const QString& folder);

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_session;
    QCommandLineOption m_appdata;
    QCommandLineOption m_batch;
    QCommandLineOption m_cli;
    QCommandLineOption m_ini;
    QCommandLineOption m_python;
};
