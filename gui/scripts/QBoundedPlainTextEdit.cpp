#include "QBoundedPlainTextEdit.h"

#include "QPyConsole.h"

#include <QTextBlock>
#include <QTextCursor>

QBoundedPlainTextEdit::QBoundedPlainTextEdit(QWidget* parent)
    : QPlainTextEdit(parent), m_bound(QPyConsole::kDefaultScrollbackLines)
{
    // Output only: nobody types into it, and an undo history would keep
    // every line ever added and dropped, however few the pane shows.
    setReadOnly(true);
    setUndoRedoEnabled(false);
}

void QBoundedPlainTextEdit::setLineBound(int lines)
{
    m_bound = lines < 0 ? 0 : lines;
    keepBound();
}

void QBoundedPlainTextEdit::insertPlainText(const QString& text)
{
    QPlainTextEdit::insertPlainText(text);
    keepBound();
}

void QBoundedPlainTextEdit::appendPlainText(const QString& text)
{
    QPlainTextEdit::appendPlainText(text);
    keepBound();
}

void QBoundedPlainTextEdit::appendHtml(const QString& html)
{
    QPlainTextEdit::appendHtml(html);
    keepBound();
}

// The bound is kept here rather than by the document's maximumBlockCount,
// which drops lines without telling how many.
void QBoundedPlainTextEdit::keepBound()
{
    const int excess = m_bound > 0 ? blockCount() - m_bound : 0;
    if (excess <= 0)
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    m_droppedCharacters += cursor.selectionEnd() - cursor.selectionStart();
    cursor.removeSelectedText();
    m_droppedLines += excess;
    setToolTip(tr("%1 older lines dropped: the pane keeps its last %2 lines").arg(m_droppedLines).arg(m_bound));
    emit linesDropped(m_droppedLines);
}
