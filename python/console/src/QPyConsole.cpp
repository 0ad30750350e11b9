#include "QPyConsole.h"

#include "QPyConsoleThread.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>

#include <memory>

namespace {

// Keys that change the text: typed characters and the editing keys. Every
// other key moves the cursor, selects or copies.
bool changesText(const QKeyEvent* event)
{
    static const QKeySequence::StandardKey editing[] = {
        QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Delete, QKeySequence::Backspace,
        QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine, QKeySequence::Undo, QKeySequence::Redo,
        QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator};
    for (QKeySequence::StandardKey key : editing)
        if (event->matches(key))
            return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    const QString text = event->text();
    return !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t'));
}

} // namespace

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
    // A console left printing would otherwise grow until memory runs out.
    setMaximumBlockCount(kDefaultScrollbackLines);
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
    // A view showing the last line follows the text; one the user scrolled
    // up to read earlier output stays where it is.
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    // Output and prompts go at the end, wherever the user clicked meanwhile;
    // a cursor at the end moves on with them, one elsewhere stays put.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    m_inputStart = end.position();
    // Inserted through a cursor of its own, the text does not scroll the
    // view: the last line and the prompt are brought into it here.
    if (following)
        bar->setValue(bar->maximum());
}

void QPyConsole::insertPrompt()
{
    insertPlainText(m_thread ? m_thread->prompt() : QString());
}

void QPyConsole::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly())
        return;
    if (m_thread == nullptr || m_thread->isBusy())
        return;
    const int p = textCursor().position();
    const int s = m_inputStart;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (s < p)
            editKey(event);
        break;
    case Qt::Key_Left:
        if (s < p)
            defaultKey(event);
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
            defaultKey(event);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        break;
    default:
        defaultKey(event);
        break;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Keys that only move, select or copy act anywhere; keys that change the
// text act on the input alone.
void QPyConsole::defaultKey(QKeyEvent* event)
{
    if (changesText(event))
        editKey(event);
    else
        QPlainTextEdit::keyPressEvent(event);
}

void QPyConsole::editKey(QKeyEvent* event)
{
    // The word and line deletions reach back past the cursor: done here,
    // stopping at the input start.
    if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteInInput(QTextCursor::PreviousWord);
        return;
    }
    if (event->matches(QKeySequence::DeleteCompleteLine)) {
        deleteInInput(QTextCursor::StartOfBlock);
        return;
    }
    const bool backwards = event->key() == Qt::Key_Backspace || event->matches(QKeySequence::Backspace);
    if (confineToInput(backwards))
        QPlainTextEdit::keyPressEvent(event);
}

// Makes an edit at the cursor touch the input only: a selection that
// reaches before the input start is cut back to it (to the bare input start
// when it ends there: typing then goes into the empty input). False when
// nothing of the input would be edited (the cursor, or the whole selection,
// before the input start; a backward deletion right at it).
bool QPyConsole::confineToInput(bool backwards)
{
    QTextCursor cursor = textCursor();
    const int s = m_inputStart;
    if (!cursor.hasSelection())
        return backwards ? cursor.position() > s : cursor.position() >= s;
    if (cursor.selectionStart() >= s)
        return true;
    const int end = cursor.selectionEnd();
    if (end < s || (end == s && backwards))
        return false;
    cursor.setPosition(s);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    return true;
}

// Deletes the selection (cut back to the input), or else from the cursor
// back to `to`, never past the input start.
void QPyConsole::deleteInInput(QTextCursor::MoveOperation to)
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        if (!confineToInput(false))
            return;
        cursor = textCursor();
    } else {
        if (cursor.position() <= m_inputStart)
            return;
        if (to == QTextCursor::StartOfBlock)
            cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(to, QTextCursor::KeepAnchor);
        if (cursor.position() < m_inputStart)
            cursor.setPosition(m_inputStart, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

// Composed characters (dead keys, input methods) follow the keys' rule.
void QPyConsole::inputMethodEvent(QInputMethodEvent* event)
{
    if (isReadOnly() || m_thread == nullptr || m_thread->isBusy() || !confineToInput(false)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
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
    // Cut and Delete take the whole selection: offered only when all of it
    // is input.
    const QTextCursor cursor = textCursor();
    const bool editable =
        (cursor.hasSelection() ? cursor.selectionStart() : cursor.position()) >= m_inputStart;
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
    // Pasted or dropped before the input start: nothing to do there.
    if (!confineToInput(false))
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
    // The user may have clicked elsewhere meanwhile: the line goes to the input.
    if (!confineToInput(false))
        moveCursor(QTextCursor::End);
    if (m_pasteQueue.isEmpty()) {
        QPlainTextEdit::insertPlainText(line); // left for the user
        return;
    }
    // What the user had typed before the paste stays part of the line.
    QPlainTextEdit::insertPlainText(line);
    submit(toPlainText().mid(m_inputStart));
}
