/*
 * Answers dialog requests from preset fields and keeps a log of them for the tests. Each slot
 * passes its name and arguments to record(), which stores them with the current thread under the
 * mutex and then runs the optional hook; only afterwards does the slot read its answer, so the
 * hook can still change it.
 */
#include "StandInMainWindow.h"

std::vector<StandInMainWindow::Call> StandInMainWindow::calls() const
{
    // Returns a copy made under the lock, so the caller can read it while further calls are
    // recorded.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void StandInMainWindow::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void StandInMainWindow::record(const QString& slot, const QStringList& arguments)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A null text (an argument given as null) is told from an empty one.
        QStringList shown;
        for (const QString& argument : arguments)
            shown << (argument.isNull() ? QStringLiteral("<null>") : argument);
        m_calls.push_back(Call{slot, shown, QThread::currentThread()});
    }
    // Runs after the lock's scope has closed; a hook that calls calls() or clearCalls() would
    // otherwise deadlock on the non-recursive mutex.
    if (duringCall)
        duringCall();
}

int StandInMainWindow::messageBox(QString caption, QString text, unsigned int btn, unsigned int icon)
{
    record("messageBox", {caption, text, QString::number(btn), QString::number(icon)});
    return buttonAnswer;
}

QString StandInMainWindow::inputDialog(QString caption, QString text)
{
    record("inputDialog", {caption, text});
    return textAnswer;
}

QString StandInMainWindow::openFileDialog(QString caption, QString dir, QString filters)
{
    record("openFileDialog", {caption, dir, filters});
    return textAnswer;
}

QString StandInMainWindow::saveFileDialog(QString caption, QString dir, QString filters)
{
    record("saveFileDialog", {caption, dir, filters});
    return textAnswer;
}

QString StandInMainWindow::dirDialog(QString caption, QString dir)
{
    record("dirDialog", {caption, dir});
    return textAnswer;
}
