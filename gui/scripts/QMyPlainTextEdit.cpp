/*
 * Ties each text change to a cursor move, so the pane scrolls along with its output.
 */
#include "QMyPlainTextEdit.h"

#include <QTextCursor>

QMyPlainTextEdit::QMyPlainTextEdit(QWidget* parent)
    : QBoundedPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, &QMyPlainTextEdit::toTheEnd);
    setSelectable(true);
}

void QMyPlainTextEdit::setSelectable(bool selectable)
{
    if (selectable) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return;
    }
    setTextInteractionFlags(Qt::NoTextInteraction);
    // The move also clears a selection made while the text was selectable.
    toTheEnd();
}

void QMyPlainTextEdit::toTheEnd()
{
    moveCursor(QTextCursor::End);
}
