// The tab's log pane and the log file of one script run.

#include "QPyScriptFrame.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QThread>

#include <algorithm>
#include <iostream>

#include "NewLogFile.h"
#include "QMyPlainTextEdit.h"

namespace {

QString logOpening(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Warning:
        return "<div><span style='background-color: orange; color:white; font-weight: bold'>[WARNING]</span> ";
    case QMessageBox::Critical:
        return "<div><span style='background-color: red;color: white;font-weight: bold'>[ERROR]</span> ";
    case QMessageBox::Information:
        return "<div style='color:blue; font-weight: bold'>";
    default:
        return "<div>";
    }
}

} // namespace

QString QPyScriptFrame::logLine(const QString& text, QMessageBox::Icon icon, const QDateTime& when)
{
    // Tracebacks name "<module>" and paths may hold "&" or "<": the text is
    // shown as it is, never read as markup.
    return logOpening(icon) + when.toString(Qt::TextDate) + ": " + text.toHtmlEscaped() + "</div>";
}

void QPyScriptFrame::appendLog(QString text, QMessageBox::Icon icon)
{
    const QString line = logLine(text, icon, QDateTime::currentDateTime());
    QMetaObject::invokeMethod(m_ui.pyScriptLog, "appendHtml", Qt::QueuedConnection, Q_ARG(QString, line));
}

QString QPyScriptFrame::getTestHeader(QString script)
{
    const QString stars(43, QChar('*'));
    QString header;
    header += stars + "\n";
    header += "* Script  : " + QFileInfo(script).fileName() + "\n";
    header += "* Date    : " + QDateTime::currentDateTime().toString(Qt::TextDate) + "\n";
    header += "* Host    : " + QHostInfo::localHostName() + "\n";
    header += stars + "\n";
    return header;
}

QString QPyScriptFrame::logFileName(const QString& script, const QDateTime& when)
{
    // The extension is looked for in the file name only: a point in a
    // folder name must not cut the path there.
    const QString name = QFileInfo(script).fileName();
    const int point = name.lastIndexOf('.');
    const QString stem = point < 0 ? script : script.left(script.size() - (name.size() - point));
    return stem + "_" + NewLogFile::stamp(when) + ".log";
}

void QPyScriptFrame::onGuiThread(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

int QPyScriptFrame::writeLogFile(QString script, qint64 startPos)
{
    // A run of the same script in the same second gets a numbered name: no
    // log empties another one.
    QFile file;
    QString why;
    if (!NewLogFile::open(&file, logFileName(script, QDateTime::currentDateTime()), &why)) {
        std::cerr << "Cannot create the log file of " << script.toStdString() << ": " << why.toStdString()
                  << std::endl;
        return 1;
    }
    // The script's output reaches the pane as queued insertions: a blocking
    // call queued behind them sees all of it.
    QString output;
    qint64 dropped = 0;
    onGuiThread([this, &output, &dropped] {
        m_ui.pyOutputText->update();
        output = m_ui.pyOutputText->toPlainText();
        dropped = m_ui.pyOutputText->droppedCharacters();
    });
    // The pane keeps its last lines only: a script's output that began
    // before them is written from the oldest line kept, and the file says
    // how much of it is missing.
    qint64 from = startPos - dropped;
    QString missing;
    if (from < 0) {
        missing = QString("[%1 characters of this script's output were dropped from the output pane, which keeps "
                          "its last %2 lines]\n")
                      .arg(-from)
                      .arg(m_ui.pyOutputText->lineBound());
        from = 0;
    }
    const QString text = getTestHeader(script) + m_headerLines.join("\n") + QString(43, QChar('*')) + "\n" +
                         missing + output.mid(static_cast<int>(std::min<qint64>(from, output.size())));
    const QByteArray bytes = text.toUtf8();
    // A write the system takes in part is tried again with the rest, which
    // then fails with the reason. What was written stays: a log cut short
    // still shows how the run began.
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    for (qint64 written = 0; left > 0; data += written, left -= written)
        if ((written = file.write(data, left)) <= 0)
            break;
    if (left > 0) {
        std::cerr << "Cannot write the log file " << file.fileName().toStdString() << ": "
                  << file.errorString().toStdString() << std::endl;
        return 1;
    }
    file.close();
    return 0;
}
