#pragma once

#include <QToolButton>

class QMouseEvent;

// A tool button used as an indicator lamp: its icon shows its checked and
// enabled state, which only the program sets. The mouse never presses,
// toggles or clicks it; a press goes on to the parent widget.
class QLedButton : public QToolButton {
public:
    explicit QLedButton(QWidget* parent = nullptr);
    ~QLedButton() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
