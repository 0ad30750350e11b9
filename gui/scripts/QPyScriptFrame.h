#pragma once
// The script-list tab of the main window: a table of Python script files
// that the user orders, saves, loads and runs as a whole, the scripts'
// output pane, a time-stamped log pane, and one log file per script run,
// written beside the script. A run is done by a QPyScriptThread of its own.

#include <QFrame>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <QList>

#include <chrono>
#include <functional>

#include "Ui_QPyScriptFrame.h"

class PySession;
class QBoundedPlainTextEdit;
class QActionGroup;
class QDateTime;
class QMenu;
class QPlainTextEdit;
class QPyScriptModel;
class QPyScriptThread;
class QStateMachine;
class QTableView;
class QThread;

class QPyScriptFrame : public QFrame
{
    Q_OBJECT
    // 0: empty list, 1: ready, 2: running. Writing it always emits
    // stateChanged(), even with the value it has.
    Q_PROPERTY(int state READ state WRITE setState NOTIFY stateChanged)

public:
    // `headerLines` are written into every log file, below the header.
    explicit QPyScriptFrame(QStringList headerLines, QWidget* parent = nullptr);
    // A run still going is aborted and waited for: its thread must not
    // outlive the tab it reports to.
    ~QPyScriptFrame() override;

    QTableView* getUiScriptListObj() const;
    QPlainTextEdit* getUiScriptOutputObj() const;
    // The tab has no console session of its own: each run makes its own.
    int getChannel() const { return 0; }
    PySession* session() const { return nullptr; }
    // Add, Open List, Save, Cut, ClearOutput, Run and StopProcess, for the
    // window's tool bar and menu.
    QActionGroup* getActionGroup() const { return m_actions; }
    int state() const { return m_state; }

    // One time-stamped HTML line in the log pane; any thread.
    void appendLog(QString text, QMessageBox::Icon icon);
    // That line: the opening chosen by the icon, the local date and time,
    // ": ", the text (HTML-escaped) and "</div>".
    static QString logLine(const QString& text, QMessageBox::Icon icon, const QDateTime& when);
    // The log file of one run of `script`, beside it: the header, the
    // header lines, a line of asterisks and the output pane's text from
    // startPos. 0 when written, 1 when the file could not be written. Made
    // for the runner thread; on the GUI thread it reads the pane directly.
    // startPos is a place in all the pane's output (outputMark()): when
    // the pane has dropped the lines it was in, the file begins with a line
    // telling how many characters are missing.
    int writeLogFile(QString script, qint64 startPos);
    // GUI thread: the place where the pane's output goes on, counting the
    // characters the pane has dropped.
    qint64 outputMark() const;
    // The log file's name: the script path without the file name's last
    // extension, "_", `when` as yyyy_MM_dd_HH_mm_ss, ".log".
    static QString logFileName(const QString& script, const QDateTime& when);
    // The header that opens every script log and every batch run: a line of
    // 43 "*", "* Script  : " and the script's file name, "* Date    : " and
    // the local date and time (Qt's text format), "* Host    : " and the host
    // name (looked up at each call), a line of 43 "*"; each line ended by "\n".
    static QString getTestHeader(QString script);

    // Runs `work` on the GUI thread and waits for it; directly when called
    // there. The runner reaches the tab's widgets only through this.
    void onGuiThread(const std::function<void()>& work);

    // GUI thread, for the end of the program: returns once the run going on
    // (if any) has ended, with every thread its scripts started, serving
    // meanwhile the calls they make to this thread; or after the end-of-run
    // bound, with a line naming what was left running (asked then to end).
    // Runners of earlier runs still busy with a call connected to their
    // finished() are waited for the same way.
    void waitForRun();

    // For the window's close: Stop, while a script of the run still runs;
    // the threads the scripts left are let be (the end of the program waits
    // for them, within its bound).
    void abortScripts();

signals:
    void scripts_loaded();
    void empty_list();
    void thread_started();
    void thread_terminated();
    void stateChanged();

public slots:
    void clearOutput();
    void run();
    void abort();
    void terminated();
    void cutSelectedScript();
    void loadScript();
    void saveScriptList();
    void loadScriptList();
    void moveScriptUp();
    void moveScriptDown();
    void onStateChanged();
    void showContextMenu(QPoint pos);
    void setState(int cur_state);
    void appendRow(QString path);
    void moveRow(int from, int to);

private:
    void buildActions();
    void tellDrops(QBoundedPlainTextEdit* pane, const QString& name);
    void buildStateMachine();
    QString rowPath(int row) const;
    bool writeList(const QString& file, QString* why) const;
    static bool waitServingCalls(QThread* runner);
    void abortRun(bool threadsToo);
    void retire(QPyScriptThread* runner);
    void deleteEndedRunners();
    bool waitForEndingRunners();

    // A runner whose list is over, kept until its thread has ended, and
    // since when.
    struct EndingRunner {
        QPyScriptThread* runner;
        std::chrono::steady_clock::time_point since;
    };

    Ui_QPyScriptFrame m_ui;
    QStringList m_headerLines;
    QMenu* m_contextMenu = nullptr;
    QActionGroup* m_actions = nullptr;
    QPyScriptThread* m_thread = nullptr;
    QList<EndingRunner> m_ending;
    QPyScriptModel* m_model = nullptr;
    int m_state = 0;
    QStateMachine* m_machine = nullptr;
};
