#pragma once
// A stand-in for the program's main window: the five dialog slots that
// scripts reach by name. Each call is recorded with its thread and arguments
// and answered with fixed values, without showing anything.

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <mutex>
#include <vector>

class StandInMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    struct Call
    {
        QString slot;
        QStringList arguments; // numbers as decimal text, a null text as "<null>"
        QThread* thread;
    };

    // The answers: the message box's button code, and the text of each text
    // dialog (the same for all four unless set apart).
    int buttonAnswer = 0x4000;
    QString textAnswer = QStringLiteral("answer \u00e9\u00df\u4e2d");

    // Runs on the GUI thread inside each call, while the caller waits.
    std::function<void()> duringCall;

    std::vector<Call> calls() const;
    void clearCalls();

public slots:
    int messageBox(QString caption, QString text, unsigned int btn, unsigned int icon);
    QString inputDialog(QString caption, QString text);
    QString openFileDialog(QString caption, QString dir, QString filters);
    QString saveFileDialog(QString caption, QString dir, QString filters);
    QString dirDialog(QString caption, QString dir);

private:
    void record(const QString& slot, const QStringList& arguments);

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};
