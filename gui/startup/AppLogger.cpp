/*
 * Turns Qt messages into lines on C streams. The handler maps Qt's type to a level, shows a box
 * for a fatal message, then passes text and context to the logger, which picks the stream by
 * level. Messages are dropped until myapplicationlogger is set, and a record needs its stream to
 * be set too, except a fatal one.
 */
#include "AppLogger.h"

#include "FatalBox.h"
#include "TerminalSettings.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>

// new_AppLogger fills only self; the handler reads the other pointer, which has to be assigned
// separately.
AppLogger* AppLogger::self = nullptr;
AppLogger* myapplicationlogger = nullptr;

AppLogger* AppLogger::new_AppLogger()
{
    // Made once, before the program starts its other threads.
    if (self == nullptr)
        self = new AppLogger();
    return self;
}

void AppLogger::sendLog(AppLoggerType type, const AppLoggerContext& context, const std::string& message)
{
    const char* file = context.file.c_str();
    const char* function = context.function.c_str();
    const unsigned line = context.line;
    switch (type) {
    case Debug:
        if (debugStream)
            std::fprintf(debugStream, "Debug: %s\n", message.c_str());
        break;
    case Info:
        if (logFile)
            std::fprintf(logFile, "Info: %s\n", message.c_str());
        break;
    case Warning:
        if (logFile)
            std::fprintf(logFile, "Warning: %s (%s:%u, %s)\n", message.c_str(), file, line, function);
        break;
    case Critical:
        if (logFile)
            std::fprintf(logFile, "Critical: %s (%s:%u, %s)\n", message.c_str(), file, line, function);
        break;
    case Fatal:
        // The process ends next: the last words go to the error stream when
        // no log file takes them, or an unattended run would end unexplained.
        std::fprintf(logFile ? logFile : stderr, "Fatal: %s (%s:%u, %s)\n", message.c_str(), file, line,
                     function);
        // abort does not promise to flush open streams and runs no exit handlers, so the record is
        // flushed and the terminal restored first.
        std::fflush(logFile ? logFile : stderr);
        TerminalSettings::restore();
        std::abort();
    }
}

void AppLogger::setLogFile(std::string path)
{
    // The member changes only on success, so a failed open leaves the current log file in use.
    FILE* file = std::fopen(path.c_str(), "w");
    if (file) {
        logFile = file;
        std::fprintf(stderr, "AppLogger::Opened %s %p\n", path.c_str(), static_cast<void*>(file));
    } else {
        std::fprintf(stderr, "AppLogger::Unable to open %s\n", path.c_str());
    }
}

void myMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    AppLoggerType level;
    switch (type) {
    case QtDebugMsg: level = Debug; break;
    case QtInfoMsg: level = Info; break;
    case QtWarningMsg: level = Warning; break;
    case QtCriticalMsg: level = Critical; break;
    case QtFatalMsg: level = Fatal; break;
    default: return;
    }
    const std::string text = message.toUtf8().toStdString();
    // This stands before the logger check, so a fatal message can reach the user even when no
    // logger is set.
    if (level == Fatal)
        showFatalBox(message);
    if (myapplicationlogger == nullptr)
        return;
    // Qt may pass null for file and function, and a std::string must not be built from null; a
    // line number below 1 becomes 0.
    AppLoggerContext where;
    where.file = context.file ? context.file : "";
    where.function = context.function ? context.function : "";
    where.line = context.line > 0 ? static_cast<std::uint32_t>(context.line) : 0;
    myapplicationlogger->sendLog(level, where, text);
}
