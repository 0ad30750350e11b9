#pragma once
// The script-list tab of the main window. So far it holds the header that
// opens every script log and every batch run.

#include <QFrame>
#include <QString>

class QPyScriptFrame : public QFrame
{
public:
    // A line of 43 "*", "* Script  : " and the script's file name,
    // "* Date    : " and the local date and time (Qt's text format),
    // "* Host    : " and the host name (looked up at each call), a line of
    // 43 "*"; each line ended by "\n".
    static QString getTestHeader(QString script);
};
