#include "QPyConsole.h"

#include "QPyConsoleThread.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>

#include <memory>

QPyConsole::QPyConsole(QWidget* parent) : QPlainTextEdit(parent)
{
    initialise();
}

QPyConsole::QPyConsole(QPlainTextEdit* parent) : QPlainTextEdit(parent)
{
    initialise();
}

void QPyConsole::initialise()
{
    m_thread = new QPyConsoleThread(this);
    connect(this, &QPyConsole::eval, m_thread, &QPyConsoleThread::onEval);
    m_thread->start(QThread::InheritPriority);
    document()->setUndoRedoEnabled(false);
    m_modifier = false;
    m_historyIndex = 0;
    m_inputStart = textCursor().position();
}

QPyConsole::~QPyConsole()
{
    if (m_thread == nullptr)
        return;
    // The thread ends on its own once the running command is aborted (the
    // session's end may wait for threads its scripts started): never wait
    // for it here, never end it by force.
    QPyConsoleThread* thread = m_thread;
    m_thread = nullptr;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->quit();
    if (thread->isFinished())
        thread->deleteLater();
}

int QPyConsole::getChannel() const
{
    return m_thread ? m_thread->getChannel() : 0;
}

void QPyConsole::terminate_thread()
{
    if (m_thread)
        m_thread->quit();
}

void QPyConsole::insertPlainText(const QString& text)
{
    QPlainTextEdit::insertPlainText(text);
    m_inputStart = textCursor().position();
}

void QPyConsole::insertPrompt()
{
    insertPlainText(m_thread ? m_thread->prompt() : QString());
}

void QPyConsole::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly())
        return;
    if (m_thread == nullptr || m_thread->isBusy()) {
        m_modifier = event->key() == Qt::Key_Control;
        return;
    }
    const int p = textCursor().position();
    const int s = m_inputStart;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
        if (s < p)
            defaultKey(event, p);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        enterLine();
        return; // "quit()" may have closed the console
    case Qt::Key_Home: {
        QTextCursor cursor = textCursor();
        cursor.setPosition(s);
        setTextCursor(cursor);
        break;
    }
    case Qt::Key_Up:
        if (p >= s && m_historyIndex > 0) {
            --m_historyIndex;
            showHistoryEntry();
        }
        break;
    case Qt::Key_Down:
        if (p >= s && m_historyIndex < m_history.count() - 1) {
            ++m_historyIndex;
            showHistoryEntry();
        }
        break;
    case Qt::Key_Right:
        if (p < document()->characterCount() - 1)
            defaultKey(event, p);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        break;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        m_modifier = true;
        defaultKey(event, p);
        break;
    default:
        defaultKey(event, p);
        break;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void QPyConsole::defaultKey(QKeyEvent* event, int position)
{
    if (position >= m_inputStart || m_modifier)
        QPlainTextEdit::keyPressEvent(event);
}

void QPyConsole::keyReleaseEvent(QKeyEvent* event)
{
    if (m_modifier && event->key() == Qt::Key_Control)
        m_modifier = false;
    QPlainTextEdit::keyReleaseEvent(event);
}

void QPyConsole::enterLine()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    // The command is everything after the input start: the prompt and what
    // the script wrote before it stay out, however they were laid out.
    const QString command = toPlainText().mid(m_inputStart);
    if (command.startsWith(QLatin1String("quit()")) || command.startsWith(QLatin1String("exit()"))) {
        emit closed(this);
        return;
    }
    submit(command);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void QPyConsole::submit(const QString& command)
{
    insertPlainText(QStringLiteral("\n"));
    m_thread->onEval(command);
    if (!command.isEmpty())
        m_history.append(command);
    m_historyIndex = m_history.count();
}

void QPyConsole::showHistoryEntry()
{
    replaceInput(m_history.value(m_historyIndex));
}

void QPyConsole::replaceInput(const QString& text)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(m_inputStart);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    setTextCursor(cursor);
}

void QPyConsole::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    const bool editable = textCursor().position() >= m_inputStart;
    for (QAction* action : menu->actions()) {
        const QString text = action->text();
        if (text == QLatin1String("Cu&t\tCtrl+X") || text == QLatin1String("&Paste\tCtrl+V") ||
            text == QLatin1String("Delete"))
            action->setEnabled(editable);
    }
    menu->exec(event->globalPos());
}

void QPyConsole::insertFromMimeData(const QMimeData* source)
{
    if (source == nullptr || !source->hasText())
        return;
    if (!m_feeding && m_thread != nullptr) {
        connect(m_thread, &QPyConsoleThread::evaluated, this, &QPyConsole::nextMime);
        m_feeding = true;
    }
    const QStringList parts = source->text().split(QLatin1Char('\n'));
    if (parts.count() < 2) {
        QPlainTextEdit::insertPlainText(source->text());
        return;
    }
    // Lines still waiting from an earlier paste keep feeding one per
    // evaluation; feeding at once as well would run two at a time.
    const bool idle = m_pasteQueue.isEmpty();
    m_pasteQueue.append(parts);
    if (idle)
        nextMime();
}

void QPyConsole::nextMime()
{
    if (m_pasteQueue.isEmpty() || m_thread == nullptr)
        return;
    const QString line = m_pasteQueue.takeFirst();
    repaint();
    if (m_pasteQueue.isEmpty()) {
        QPlainTextEdit::insertPlainText(line); // left for the user
        return;
    }
    // What the user had typed before the paste stays part of the line.
    QPlainTextEdit::insertPlainText(line);
    submit(toPlainText().mid(m_inputStart));
}
