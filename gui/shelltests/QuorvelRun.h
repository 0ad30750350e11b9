#pragma once
// Runs the main program as a user does, headless, and collects what it
// printed (with the stacks of its threads when it does not end in time); and
// writes small sessions into a test's temporary folder.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Watchdog.h"

struct QuorvelResult {
    int code = -1;
    bool finished = false;
    std::string out;
    std::string err;
};

// What a run did, for a failed assertion's message.
inline std::string describe(const QuorvelResult& r)
{
    return "exit " + std::to_string(r.code) + (r.finished ? "" : " (did not end)") + "\n--- out\n" + r.out +
           "\n--- err\n" + r.err;
}

// How many times `part` occurs in `text`, without overlaps.
inline std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

inline QString binDir()
{
    return BIN_DIR;
}

inline QString testLib(const char* name)
{
    return QString(TESTLIBS_DIR) + "/lib" + name + ".so";
}

// `launcher`, when given, starts the program: its first word is run with
// the rest, the program and `arguments` as its arguments (setpriv, to run as
// another user).
inline QuorvelResult runQuorvel(const QStringList& arguments, const QByteArray& input = QByteArray(),
                                const std::map<QString, QString>& environment = {},
                                const QString& workingFolder = QString(), int timeoutMs = 60000,
                                const QStringList& launcher = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("APPDATA");
    // Everything a session builds lives until the process ends, by design;
    // the program's own crash report must run, not the sanitizer's.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
    for (const auto& entry : environment) {
        if (entry.second.isNull())
            env.remove(entry.first);
        else
            env.insert(entry.first, entry.second);
    }
    process.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    if (launcher.isEmpty())
        process.start(binDir() + "/Quorvel", arguments);
    else
        process.start(launcher.first(), launcher.mid(1) + QStringList{binDir() + "/Quorvel"} + arguments);
    QuorvelResult result;
    if (!process.waitForStarted(30000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        // A program that hangs shows where before it goes.
        std::fprintf(stderr, "Quorvel %s still running after %d ms: its stacks follow, then it is killed\n",
                     arguments.join(' ').toLocal8Bit().constData(), timeoutMs);
        testwatch::printStacksOf(static_cast<pid_t>(process.processId()));
        process.kill(), process.waitForFinished(5000);
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

// A session file written key by key ("Group/Key" = value).
inline QString writeSession(const QString& path, const std::map<QString, QString>& keys)
{
    QSettings settings(path, QSettings::IniFormat);
    for (const auto& entry : keys)
        settings.setValue(entry.first, entry.second);
    settings.sync();
    return path;
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Whether `expected` appears in `log` in this order (other lines between).
inline ::testing::AssertionResult inOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected)
{
    auto at = log.begin();
    for (const std::string& line : expected) {
        at = std::find(at, log.end(), line);
        if (at == log.end())
            return ::testing::AssertionFailure() << "missing in order: " << line;
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Whether each of `parts` occurs in `text`, each after the end of the one
// before. What the program's other threads (drivers, dispatchers, scripts)
// print in between, or before the first, does not matter.
inline ::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& parts)
{
    std::size_t at = 0;
    for (const std::string& part : parts) {
        const std::size_t found = text.find(part, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing in order: \"" << part << "\" in:\n" << text;
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

// The demo's description and replay (and `more` of its files) in `folder`,
// with a session whose start script is `startScript`, written there too;
// the session file's path.
inline QString demoSession(const QString& folder, const QByteArray& startScript, std::initializer_list<const char*> more = {})
{
    for (const char* file : {"demo.xml", "replay.txt"})
        EXPECT_TRUE(QFile::copy(QString(EXAMPLES_DIR) + "/demo/" + file, folder + "/" + file)) << file;
    for (const char* file : more)
        EXPECT_TRUE(QFile::copy(QString(EXAMPLES_DIR) + "/demo/" + file, folder + "/" + file)) << file;
    QFile script(folder + "/start.py");
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(startScript);
    script.close();
    return writeSession(folder + "/demo.ini", {{"Globals/InterfaceSize", "1"},
                                               {"Globals/IniScript", "./start.py"},
                                               {"Interface_0/ConfigFile", "./demo.xml"},
                                               {"Interface_0/BusDriver", "libPennark.so"},
                                               {"Interface_0/UiFile", "./demo.ui"}});
}

// What the start scripts that drive the window from a thread share.
inline const char* const kDriveHelpers = R"py(import os, threading, time
import _brellis

def one(pattern):
    found = _brellis.findChildren(None, pattern)
    return found[0] if found else None

def wait(condition):
    deadline = time.monotonic() + 120
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit("the script tab did not get there")
        time.sleep(0.05)
)py";

