#include <Python.h>

#include "QPyScriptThread.h"

#include <QFile>
#include <QItemSelection>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InterpreterLockRelease.h"
#include "PySession.h"
#include "QPyConsoleThread.h"
#include "QPyScriptFrame.h"

namespace {

// At most this many characters of text in the error line of a failed script.
const int errorLineLimit = 254;

// `text` cut to `limit` characters, never inside a character: a surrogate
// pair is kept whole or left out.
QString cutText(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    int end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

bool isInterpreterObject(PyObject* value)
{
    if (PyModule_Check(value))
        return false;
    PyObject* module = PyObject_GetAttrString(value, "__module__");
    if (module == nullptr) {
        PyErr_Clear();
        return false;
    }
    PyObject* text = PyObject_Str(module);
    Py_DECREF(module);
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    const char* utf8 = PyUnicode_AsUTF8(text);
    const bool match = utf8 != nullptr && QString::fromUtf8(utf8).compare("interpreter", Qt::CaseInsensitive) == 0;
    if (utf8 == nullptr)
        PyErr_Clear();
    Py_DECREF(text);
    return match;
}

} // namespace

QPyScriptThread::QPyScriptThread(QPyScriptFrame* frame)
    : QThread(frame)
    , m_frame(frame)
{
    qRegisterMetaType<QTextBlock>("QTextBlock");
    qRegisterMetaType<QTextCursor>("QTextCursor");
    qRegisterMetaType<QItemSelection>("QItemSelection");
    m_console = new QPyConsoleThread(frame->getUiScriptOutputObj());
    m_session = m_console->session;
}

QPyScriptThread::~QPyScriptThread()
{
    delete m_console;
}

void QPyScriptThread::run()
{
    m_frame->onGuiThread([this] {
        m_list = m_frame->getUiScriptListObj();
        m_output = m_frame->getUiScriptOutputObj();
        m_list->clearSelection();
    });
    if (m_session == nullptr)
        return;
    // The stop flag starts clear with the runner (one run each): clearing
    // it here would lose an abort that came before this thread got going.
    QString path;
    qint64 startPos = 0;
    for (int row = 0; !m_stop && nextScript(row, &path, &startPos); ++row)
        runScript(path, startPos);
    waitForThreadsLeft();
    endSession();
}

// The run goes on while the threads its scripts started run. Stop (abort)
// asks them to end, and the run ends at the latest the end-of-run bound
// later, naming those that are still running: the tab is released anyway,
// and the session is left to them.
void QPyScriptThread::waitForThreadsLeft()
{
    m_scriptsOver = true;
    bool asked = false;
    auto end = std::chrono::steady_clock::time_point::max();
    for (std::vector<std::string> left; !(left = m_session->threadsRunning()).empty();) {
        if (m_endThreads && !asked) {
            m_session->endThreads();
            asked = true;
            end = std::chrono::steady_clock::now() + kEndOfRunBound;
        }
        if (std::chrono::steady_clock::now() >= end) {
            m_frame->appendLog(QString("Thread(s) %1 still running %2 s after Stop: left running, the list is "
                                       "released")
                                   .arg(quotedNames(left))
                                   .arg(kEndOfRunBound.count() / 1000),
                               QMessageBox::Warning);
            m_session->setThreadsBound(std::chrono::milliseconds(0));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> QPyScriptThread::threadsLeft()
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_session != nullptr && m_scriptsOver ? m_session->threadsRunning() : std::vector<std::string>();
}

QString QPyScriptThread::quotedNames(const std::vector<std::string>& names)
{
    QStringList quoted;
    for (const std::string& name : names)
        quoted << "'" + QString::fromStdString(name) + "'";
    return quoted.join(", ");
}

// Ending the session waits for every ordinary thread its scripts started:
// here, on the runner's thread, the GUI thread goes on meanwhile and hears of
// the end (finished()) once those threads are done.
void QPyScriptThread::endSession()
{
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_session = nullptr;
    }
    m_console->endSession();
}

// GUI thread work for one row: the list's length is read again on every
// pass, since rows may be added while the run goes on.
bool QPyScriptThread::nextScript(int row, QString* path, qint64* startPos)
{
    bool exists = false;
    m_frame->onGuiThread([&] {
        QAbstractItemModel* model = m_list->model();
        if (row >= model->rowCount())
            return;
        exists = true;
        m_list->selectRow(row);
        *path = model->data(model->index(row, 0), Qt::ToolTipRole).toString();
        m_output->moveCursor(QTextCursor::End);
        *startPos = m_frame->outputMark();
    });
    return exists;
}

void QPyScriptThread::runScript(const QString& path, qint64 startPos)
{
    if (m_session->exec_file(QFile::encodeName(path).toStdString())) {
        m_frame->appendLog("INFO: Execution of " + path + " terminated successfully", QMessageBox::Information);
    } else {
        const std::string error = m_session->getLastError();
        // The whole traceback goes where the script's output goes (the pane,
        // and with it the script's log file); the log pane's one line tells
        // the exception.
        writeToOutput(error + "\n");
        release_callable_object();
        m_frame->appendLog(errorLine(exceptionText(QString::fromUtf8(error.c_str())), path),
                           QMessageBox::Critical);
        m_frame->appendLog("Execution of " + path + " terminated with errors", QMessageBox::Critical);
    }
    m_frame->onGuiThread([this] {
        m_list->clearSelection();
        m_frame->update();
    });
    if (m_frame->writeLogFile(path, startPos) != 0)
        m_frame->appendLog("Unable to write log file for " + path, QMessageBox::Critical);
    m_frame->onGuiThread([this] { m_frame->update(); });
}

QString QPyScriptThread::exceptionText(const QString& error)
{
    // The frames of a traceback and the source lines of a syntax error are
    // indented; the exception's own lines are not. Chained exceptions come
    // first, each with a traceback of its own: the last one is the one raised.
    const QStringList lines = error.split(QLatin1Char('\n'));
    int from = lines.lastIndexOf(QStringLiteral("Traceback (most recent call last):")) + 1;
    while (from < lines.size() && (lines[from].isEmpty() || lines[from].at(0).isSpace()))
        ++from;
    return from < lines.size() ? lines.mid(from).join(QLatin1Char('\n')) : error;
}

// Written as the session's own error stream, so it reaches the output pane
// after everything the script wrote.
void QPyScriptThread::writeToOutput(const std::string& text)
{
    PySession::Use use(m_session);
    PyObject* stream = PySys_GetObject("stderr"); // borrowed
    if (stream != nullptr && stream != Py_None) {
        Py_INCREF(stream);
        PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
        if (str != nullptr && PyFile_WriteObject(str, stream, Py_PRINT_RAW) == 0) {
            PyObject* flushed = PyObject_CallMethod(stream, "flush", nullptr);
            Py_XDECREF(flushed);
        }
        Py_XDECREF(str);
        Py_DECREF(stream);
    }
    PyErr_Clear();
}

QString QPyScriptThread::errorLine(const QString& error, const QString& path)
{
    return cutText(QString("ERROR: %1 in file %2").arg(error, path), errorLineLimit);
}

void QPyScriptThread::release_callable_object()
{
    std::vector<std::string> statements;
    {
        PySession::Use use(m_session);
        PyObject* globals = m_session->getGlobalDict();
        if (globals != nullptr && PyDict_Check(globals)) {
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            Py_ssize_t pos = 0;
            while (PyDict_Next(globals, &pos, &key, &value)) {
                if (!isInterpreterObject(value))
                    continue;
                const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
                if (name == nullptr) {
                    PyErr_Clear();
                    continue;
                }
                std::fprintf(stderr, "globals:: key %s will be deleted\n", name);
                statements.push_back(std::string("del (") + name + ")");
            }
        }
    }
    for (const std::string& statement : statements) {
        std::fprintf(stderr, "%s\n", statement.c_str());
        m_session->eval(statement);
    }
}

bool QPyScriptThread::abort(bool threadsToo)
{
    if (threadsToo)
        m_endThreads = true;
    m_stop = true;
    // Not while the runner ends the session: once it has begun, no script
    // runs any more, only threads they started.
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session == nullptr)
        return false;
    // Its scripts are over: the run asks the threads they left to end.
    if (m_scriptsOver)
        return true;
    release_callable_object();
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_session->abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (PySession::getExecType(m_session->getPyThreadState()) == 0)
            return true;
    }
    return false;
}
