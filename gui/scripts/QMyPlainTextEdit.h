#pragma once
// The output pane of the script-list tab: it always follows the newest text,
// and it can be made unselectable while a run writes into it, so that a
// user's selection never moves the cursor the runner reads. It keeps its
// last lines (QBoundedPlainTextEdit).

#include "QBoundedPlainTextEdit.h"

class QMyPlainTextEdit : public QBoundedPlainTextEdit
{
    Q_OBJECT
public:
    explicit QMyPlainTextEdit(QWidget* parent = nullptr);

    // True: text selectable by mouse and keyboard. False: no text
    // interaction at all, and the cursor goes to the end.
    void setSelectable(bool selectable);

public slots:
    // Moves the cursor to the end of the text (connected to textChanged()).
    void toTheEnd();
};
