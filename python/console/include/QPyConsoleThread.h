#pragma once
// The worker of one Python console: owns a sub-interpreter and its session,
// sends the session's standard streams to the console's pane through a
// channel, and evaluates the typed command lines one by one: it gathers the
// lines of a compound statement, shows the prompts ">>>" and "...", and runs
// a command that read input again once the reply has been typed.
//
// The script list makes one for its read-only pane and never starts it: it
// borrows `session` and ends it with endSession().

#include "oskeli_export.h"

#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstddef>
#include <string>

class interpIO;
class PySession;
class QPlainTextEdit;
typedef struct _ts PyThreadState;

class OSKELI_EXPORT QPyConsoleThread : public QThread
{
    Q_OBJECT
public:
    // A console over `pane` with a new sub-interpreter of its own.
    explicit QPyConsoleThread(QPlainTextEdit* pane);
    // The same over a sub-interpreter made by the caller (null: none could
    // be made); the console owns it from then on.
    QPyConsoleThread(QPlainTextEdit* pane, PyThreadState* subInterpreter);
    // Only once the thread has finished (or was never started). Ends the
    // session only when run() never ran: run() ends it itself.
    ~QPyConsoleThread() override;

    // Stops the loop once the commands still queued are handled, aborting
    // the running one. Not the event-loop quit of QThread.
    void quit();
    // Aborts the command that runs in the session now, if any.
    void abort_interpreter();

    int getChannel() const { return m_channel; }
    // The current prompt (">>>", "..." or "" while input is awaited) and
    // the number of its characters that begin the input line.
    QString prompt() const;
    std::size_t promptLength() const;
    // A command is queued or being evaluated.
    bool isBusy() const;

    // Console thread: gathers one line (ending in a newline or not) into the
    // statement and evaluates the statement once it is complete.
    void eval(const char* line);
    // Console thread: handles one queued command.
    void eval_queued_command(QString command);

    // Ends the session now, on the calling thread, which waits for the
    // threads its scripts started: for the owner of a console that is never
    // started (run() ends the session itself). `session` is null afterwards.
    void endSession();

    // The session over the console's sub-interpreter, its streams sent to
    // the pane; null when no sub-interpreter could be made, and once run()
    // has ended it.
    PySession* session = nullptr;

signals:
    // A queued command has been handled (emitted on the console thread,
    // after its output and prompt were sent to the pane).
    void evaluated();

public slots:
    // Queues a command line and wakes the loop. Any thread.
    void onEval(QString command);

protected:
    void run() override;

private:
    void setPrompt(const QString& prompt, std::size_t length);

    int m_channel = -1;
    interpIO* m_record = nullptr;
    QPointer<QPlainTextEdit> m_pane;
    PyThreadState* m_state = nullptr;
    bool m_interactive = false;

    mutable QMutex m_mutex; // queue, running, prompt, session pointer
    QWaitCondition m_wake;
    QQueue<QString> m_queue;
    bool m_running = false;
    QString m_prompt;
    std::size_t m_promptLength = 0;
    std::atomic<bool> m_ran{false};

    // Console thread only.
    bool m_rerunPending = false;
    QString m_savedCommand;
    std::string m_statement;
};
