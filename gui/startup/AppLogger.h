#pragma once
// The application logger: every Qt message passes through myMessageOutput
// and ends here as one record.

#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <string>

class QMessageLogContext;
class QString;

enum AppLoggerType : int {
    Debug = 1,
    Info = 2,
    Warning = 3,
    Critical = 4,
    Fatal = 5,
};

// Where a message was raised; empty texts and 0 when Qt gives no context
// (release builds of Qt give none).
struct AppLoggerContext {
    std::string file;
    std::string function;
    std::uint32_t line = 0;
};

class AppLogger
{
public:
    // The process-wide logger, made at the first call; never freed.
    static AppLogger* new_AppLogger();
    static AppLogger* self;

    // One record with the C library's formatted output, on the level's
    // stream (the debug stream for Debug, the log file for the others);
    // nothing when that stream is not set, and no flush. Fatal aborts the
    // process after its record (see the .cpp for where an unattended
    // fatal record goes). Other levels do nothing.
    void sendLog(AppLoggerType type, const AppLoggerContext& context, const std::string& message);

    // Opens `path` for writing (created or emptied) as the log file; one
    // line on the error stream says whether it worked.
    void setLogFile(std::string path);

    FILE* logFile = nullptr;
    FILE* debugStream = nullptr;

private:
    AppLogger() = default;
};

// The logger that myMessageOutput writes through; set by main before any
// other thread starts.
extern AppLogger* myapplicationlogger;

// Qt's message handler (qInstallMessageHandler).
void myMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);
