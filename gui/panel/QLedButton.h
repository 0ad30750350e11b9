#pragma once

#include <QToolButton>

class QKeyEvent;
class QMouseEvent;

// A tool button used as an indicator lamp: its icon shows its checked and
// enabled state, which only the program sets. Neither the mouse nor the
// keyboard presses, toggles or clicks it: it takes no focus, and a press or
// key goes on to the parent widget.
class QLedButton : public QToolButton {
public:
    explicit QLedButton(QWidget* parent = nullptr);
    ~QLedButton() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
