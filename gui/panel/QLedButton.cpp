#include "QLedButton.h"

#include <QMouseEvent>

QLedButton::QLedButton(QWidget* parent) : QToolButton(parent) {}

QLedButton::~QLedButton() = default;

void QLedButton::mousePressEvent(QMouseEvent* event)
{
    // Skipping the tool button's own handling keeps the lamp's state in the
    // program's hands; the ignored press propagates to the parent.
    event->ignore();
}
