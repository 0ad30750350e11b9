#pragma once
// The runner of one script-list run: executes the tab's scripts in order in
// a Python session of its own (a console-thread object over the tab's output
// pane, never started, lends its session and output channel), logs each
// outcome in the tab, writes one log file per script and can be aborted.
// Made for one run and deleted afterwards, so every run starts in a fresh
// sub-interpreter.

#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class PySession;
class QPlainTextEdit;
class QPyConsoleThread;
class QPyScriptFrame;
class QTableView;

class QPyScriptThread : public QThread
{
    Q_OBJECT
public:
    // On the GUI thread; `frame` is also the parent.
    explicit QPyScriptThread(QPyScriptFrame* frame);
    // Only once the thread has finished. The run has ended its session
    // itself (a runner that never ran ends it here).
    ~QPyScriptThread() override;

    // GUI thread: no further script starts, and the running one is
    // interrupted; with `threadsToo`, the threads the scripts left are asked
    // to end once the scripts are over (the run then ends within the
    // end-of-run bound). True when no script runs any more, false when one
    // still does after five attempts or when there is no session (none could
    // be made, or the run ends it).
    bool abort(bool threadsToo = true);
    // True once the run's scripts are over (only threads they left may run).
    bool scriptsOver() const { return m_scriptsOver.load(); }
    // The names of the ordinary threads the run's scripts left running, once
    // the scripts are over. Any thread.
    std::vector<std::string> threadsLeft();
    // 'a', 'b'
    static QString quotedNames(const std::vector<std::string>& names);
    // Deletes from the session's globals every object of the `interpreter`
    // module, so that a failed or aborted script leaves no handle on the
    // session's interfaces behind. Only while the session is the run's.
    void release_callable_object();

    // Null once the run has begun to end its session. Any thread.
    PySession* session() const
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        return m_session;
    }

    // The log line of a failed script: "ERROR: <error> in file <path>", cut
    // to 254 characters, never inside a character.
    static QString errorLine(const QString& error, const QString& path);
    // What a failed script's error text says of the exception itself: the
    // lines after the frames of a formatted traceback ("ValueError: bad
    // value", with any further lines of its message); any other text whole.
    static QString exceptionText(const QString& error);

protected:
    void run() override;

private:
    bool nextScript(int row, QString* path, qint64* startPos);
    void runScript(const QString& path, qint64 startPos);
    void writeToOutput(const std::string& text);
    void waitForThreadsLeft();
    void endSession();

    QPyScriptFrame* m_frame;
    QTableView* m_list = nullptr;
    QPlainTextEdit* m_output = nullptr;
    QPyConsoleThread* m_console = nullptr;
    PySession* m_session = nullptr; // given up under m_sessionMutex when the run ends
    mutable std::mutex m_sessionMutex;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_scriptsOver{false};
    std::atomic<bool> m_endThreads{false};
};
