#include <Python.h>

#include "QPyConsoleThread.h"

#include "PyMainInterp.h"
#include "PyOskeli.h"
#include "PySession.h"
#include "interpIO.h"

#include <QMetaType>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdio>

namespace {

const QString primaryPrompt = QStringLiteral(">>>");
const QString secondaryPrompt = QStringLiteral("...");

PyThreadState* newSubInterpreter()
{
    PyMainInterp* holder = PyMainInterp::PyMainInterpInstance();
    return holder ? holder->newSubInterpreter() : nullptr;
}

} // namespace

QPyConsoleThread::QPyConsoleThread(QPlainTextEdit* pane) : QPyConsoleThread(pane, newSubInterpreter())
{
}

QPyConsoleThread::QPyConsoleThread(QPlainTextEdit* pane, PyThreadState* subInterpreter)
    : m_pane(pane), m_state(subInterpreter), m_prompt(primaryPrompt), m_promptLength(3)
{
    qRegisterMetaType<QTextBlock>("QTextBlock");
    qRegisterMetaType<QTextCursor>("QTextCursor");

    m_interactive = pane != nullptr && !pane->isReadOnly();
    m_record = PyOskeli__NewInterpIO(m_interactive, pane);
    m_channel = PyOskeli__SetChannel(m_record);

    if (m_state != nullptr) {
        session = new PySession(m_state);
        m_running = PyOskeli__CreatePyStdioCatcher(session, static_cast<unsigned int>(m_channel)) == 0;
    }
    m_record->setSession(session);
}

QPyConsoleThread::~QPyConsoleThread()
{
    // finished() comes from the thread just before it ends.
    wait();
    if (!m_ran.load())
        endSession();
}

void QPyConsoleThread::endSession()
{
    PySession* ending = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        ending = session;
        session = nullptr;
    }
    m_record->setSession(nullptr);
    // Waits for the threads that the session's scripts started.
    delete ending;
}

void QPyConsoleThread::run()
{
    m_ran.store(true);
    bool running;
    {
        QMutexLocker lock(&m_mutex);
        running = m_running;
    }
    if (!running) {
        std::fputs("No interpreter loaded. Failed to initialise console\n", stderr);
        std::fflush(stderr);
        // Through the channel's queue, or straight to the GUI thread when
        // the pane has no channel output.
        if (!m_record->postCall("setEnabled", false) && m_pane)
            QMetaObject::invokeMethod(m_pane.data(), "setEnabled", Qt::QueuedConnection, Q_ARG(bool, false));
        endSession();
        return;
    }

    if (m_interactive) {
        QString banner;
        {
            PySession::Use use(session);
            banner = QStringLiteral("%1 %2 on %3\n")
                         .arg(QString::fromWCharArray(Py_GetProgramName()),
                              QString::fromUtf8(Py_GetVersion()), QString::fromUtf8(Py_GetPlatform()));
        }
        m_record->postCall("appendPlainText", banner);
        m_record->postCall("insertPlainText", prompt());
    }

    for (;;) {
        QMutexLocker lock(&m_mutex);
        while (m_queue.isEmpty() && m_running)
            m_wake.wait(&m_mutex);
        while (!m_queue.isEmpty()) {
            const QString command = m_queue.head();
            lock.unlock();
            eval_queued_command(command);
            lock.relock();
            m_queue.dequeue();
            // The queue is empty again before anyone hears of the end, so a
            // key typed in answer is not taken for one typed while busy.
            lock.unlock();
            emit evaluated();
            lock.relock();
        }
        if (!m_running)
            break;
    }
    endSession();
}

void QPyConsoleThread::eval_queued_command(QString command)
{
    if (m_rerunPending) {
        // The reply is the text typed after the input start, as it is.
        m_record->setInput(command.toStdString());
        m_rerunPending = false;
        command = m_savedCommand;
        setPrompt(primaryPrompt, 3);
    }
    bool stopped;
    {
        QMutexLocker lock(&m_mutex);
        stopped = !m_running;
    }
    // After quit() a command that has not begun yet is not run: it could not
    // be aborted any more.
    if (session != nullptr && !stopped)
        eval((command + QLatin1Char('\n')).toUtf8().constData());

    if (m_record->waitForInput()) {
        // The command read input: no prompt, the user types the reply after
        // the text the script wrote, and the command runs again with it.
        setPrompt(QString(), 0);
        m_rerunPending = true;
        m_savedCommand = command;
    } else if (m_interactive) {
        m_record->postCall("insertPlainText", prompt());
    }
}

void QPyConsoleThread::eval(const char* line)
{
    std::string text(line);
    const QString current = prompt();
    if (text == "\n" && current == primaryPrompt)
        return;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    m_statement += text;
    m_statement += '\n';

    if (!text.empty() && text.back() == ':') {
        setPrompt(secondaryPrompt, 3);
        return;
    }
    if (current != primaryPrompt && !text.empty())
        return; // a line inside a block or an open bracket
    const int result = session->eval(m_statement);
    if (result == 1 && promptLength() != 0) {
        // Incomplete: keep its lines; an empty line closes it.
        setPrompt(secondaryPrompt, 3);
    } else {
        m_statement.clear();
        setPrompt(primaryPrompt, 3);
    }
}

void QPyConsoleThread::onEval(QString command)
{
    QMutexLocker lock(&m_mutex);
    m_queue.enqueue(command);
    m_wake.wakeAll();
}

void QPyConsoleThread::quit()
{
    QMutexLocker lock(&m_mutex);
    if (!m_queue.isEmpty() && session != nullptr)
        session->abort();
    m_running = false;
    m_wake.wakeAll();
}

void QPyConsoleThread::abort_interpreter()
{
    QMutexLocker lock(&m_mutex);
    if (session != nullptr)
        session->abort();
}

QString QPyConsoleThread::prompt() const
{
    QMutexLocker lock(&m_mutex);
    return m_prompt;
}

std::size_t QPyConsoleThread::promptLength() const
{
    QMutexLocker lock(&m_mutex);
    return m_promptLength;
}

bool QPyConsoleThread::isBusy() const
{
    QMutexLocker lock(&m_mutex);
    return !m_queue.isEmpty();
}

void QPyConsoleThread::setPrompt(const QString& prompt, std::size_t length)
{
    QMutexLocker lock(&m_mutex);
    m_prompt = prompt;
    m_promptLength = length;
}
