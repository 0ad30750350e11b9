#include "QLedButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

QLedButton::QLedButton(QWidget* parent) : QToolButton(parent)
{
    // Out of the Tab chain and never clicked into focus: Space on a focused
    // lamp would check it.
    setFocusPolicy(Qt::NoFocus);
}

QLedButton::~QLedButton() = default;

void QLedButton::mousePressEvent(QMouseEvent* event)
{
    // Skipping the tool button's own handling keeps the lamp's state in the
    // program's hands; the ignored press propagates to the parent.
    event->ignore();
}

// Given the focus all the same (setFocus ignores the policy), the lamp still
// takes no key: Space, Return and the arrows would press or move it.
void QLedButton::keyPressEvent(QKeyEvent* event)
{
    event->ignore();
}

void QLedButton::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}
