#include <Python.h>

#include "PythonFrontEnd.h"

#include "PyMainInterp.h"
#include "PySession.h"
#include "PySessionLink.h"
#include "QPyRunModeThread.h"
#include "QPyScriptFrame.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

std::string g_home;
// The decoded home, kept for the life of the process as the interpreter
// may keep a pointer to it.
std::wstring g_wideHome;

// Runs `begin`, which starts Python code in the session, unless a signal
// has interrupted the run. The check and the code's start hold the session's
// interpreter lock together, with no Python code between them: a signal
// after the check reaches the code itself (KeyboardInterrupt). False when
// nothing was begun.
bool beginUnlessInterrupted(PySession* session, const std::function<void()>& begin)
{
    PySession::Use hold(session);
    if (QPyRunModeThread::interrupted())
        return false;
    begin();
    return true;
}

} // namespace

namespace PythonFrontEnd {

void setPythonHome(const QString& dir)
{
    g_home = QFile::encodeName(dir).toStdString();
    std::printf("setting python home to %s\n", g_home.c_str());
    std::fflush(stdout);
    const QByteArray local = dir.toLocal8Bit();
    if (wchar_t* decoded = Py_DecodeLocale(local.constData(), nullptr)) {
        g_wideHome = decoded;
        PyMem_RawFree(decoded);
    }
    // Py_SetPythonHome is deprecated in 3.11; the interpreter reads the
    // home from the environment when it starts.
    qputenv("PYTHONHOME", local);
    qunsetenv("PYTHONPATH");
    qputenv("PYTHONPATH", local + QByteArray("/lib/python") + QByteArray::number(PY_MAJOR_VERSION) + "." +
                              QByteArray::number(PY_MINOR_VERSION));
}

std::string pythonHome()
{
    return g_home;
}

void dropPythonPath()
{
    qunsetenv("PYTHONPATH");
}

PySession* newWindowSession(PyMainInterp* holder)
{
    PyThreadState* state = holder ? holder->newSubInterpreter() : nullptr;
    if (state == nullptr)
        std::fprintf(stderr, "ERROR: cannot create the python session of the window\n");
    return new PySession(state);
}

void runStartScripts(PySession* session, const QStringList& scripts)
{
    for (const QString& path : scripts) {
        const std::string text = QFile::encodeName(path).toStdString();
        if (!QFileInfo::exists(path)) {
            std::fprintf(stderr, "ERROR: file %s does not exist\n", text.c_str());
            continue;
        }
        bool done = false;
        if (!beginUnlessInterrupted(session, [&] { done = session->exec_file(text); }))
            return;
        if (!done)
            std::fprintf(stderr, "ERROR: in file %s: %s\n", text.c_str(), session->getLastError().c_str());
    }
}

int runBatchScript(PySession* session, const QString& path)
{
    // A signal during the start scripts: the job never begins.
    if (QPyRunModeThread::interrupted())
        return 1;
    const std::string text = QFile::encodeName(path).toStdString();
    std::fputs(QPyScriptFrame::getTestHeader(path).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    const QString unreadable = unreadableScript(path);
    if (!unreadable.isEmpty()) {
        std::fprintf(stderr, "ERROR: in file %s: %s\n", text.c_str(), unreadable.toLocal8Bit().constData());
        return 1;
    }
    // The job's sys.stdout, as every session's, writes each of its lines
    // whole and at once, in order with the program's own lines.
    session->eval("import io,os,sys");
    bool done = false;
    if (!beginUnlessInterrupted(session, [&] { done = session->exec_file(text); }))
        return 1;
    if (done)
        return 0;
    const std::string error = session->getLastError();
    const int code = boundedExitCode(exitCodeFromError(error));
    // sys.exit(), sys.exit(0) and sys.exit(None) end a job that succeeded.
    if (code != 0)
        std::fprintf(stderr, "ERROR: in file %s: %s\n", text.c_str(), error.c_str());
    return code;
}

QString unreadableScript(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString(); // the interpreter says so itself
    if (info.isDir())
        return "a folder, not a script file";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "cannot be read: " + file.errorString();
    return QString();
}

void runConsole(PySession* session)
{
    std::fflush(stdout);
    beginUnlessInterrupted(session, [session] { session->interactive_loop(); });
}

void interruptOtherSessions(const PySession* except)
{
    for (const PySessionLink& link : PySessionLink::all()) {
        if (link.isTo(except))
            continue;
        // One thread per session: code that keeps the lock busy in a session
        // lets it go soonest when a thread of that same session asks for it.
        std::thread([link] { link.interrupt(); }).detach();
    }
}

int exitCodeFromError(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const std::size_t digits = pos;
    long long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (value < std::numeric_limits<int>::max())
            value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == digits)
        return 1;
    if (value == 0) {
        // Only a clean exit is a success: nothing but the number itself.
        std::size_t end = pos;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        return end == text.size() ? 0 : 1;
    }
    if (value > std::numeric_limits<int>::max())
        value = std::numeric_limits<int>::max();
    return static_cast<int>(negative ? -value : value);
}

int boundedExitCode(int code)
{
    if (code != 0 && (code < 1 || code > 255))
        return 255;
    return code;
}

} // namespace PythonFrontEnd

void python_set_argv()
{
    const QStringList arguments = QCoreApplication::arguments();
    std::vector<wchar_t*> argv;
    for (const QString& argument : arguments) {
        wchar_t* decoded = Py_DecodeLocale(argument.toLocal8Bit().constData(), nullptr);
        // An argument the locale cannot decode becomes an empty one.
        argv.push_back(decoded ? decoded : Py_DecodeLocale("", nullptr));
    }
    PyMainInterp* holder = PyMainInterp::PyMainInterpInstance();
    if (holder == nullptr)
        return;
    PyEval_RestoreThread(holder->getPyThreadState());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    PySys_SetArgvEx(static_cast<int>(argv.size()), argv.data(), 0);
#pragma GCC diagnostic pop
    holder->setPyThreadState(PyEval_SaveThread());
    for (wchar_t* arg : argv)
        PyMem_RawFree(arg);
}
