#pragma once

#include <QObject>

class ICDMessage;
class QAction;
class QMenu;
class QToolButton;
class QWidget;

// Event filter of one message frame of an interface's form. A left press
// selects the message as the control panel's aperiodic message; a double
// click selects and sends it when the user enabled that in the frame's
// context menu; the context menu also shows the message's direction and its
// sent or received count. The frame never sees mouse presses.
//
// Lives as a Qt child of the frame; the caller installs it on the frame.
// GUI thread only: the message's counters are only read, a moment old is
// good enough for the menu text.
class messageEventHandler : public QObject {
    Q_OBJECT

public:
    // `action` is the message's entry in the panel's aperiodic message menu
    // (its data the ICDMessage*); `sendButton` the panel's send button.
    messageEventHandler(QAction* action, QToolButton* sendButton, QWidget* widget);
    // Gives back the pointing hand if it still shows it.
    ~messageEventHandler() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Selects the message, then clicks the send button (a disabled button
    // ignores the click, so nothing goes out while changes are pending or the
    // interface is stopped).
    void onSendReceive();

private:
    bool onMouse(QEvent* event);
    void onContextMenu(QEvent* event);
    void showHand();
    void restoreCursor();

    QAction* _message_action;
    QToolButton* _send_button;
    ICDMessage* _message = nullptr;
    QMenu* _menu;
    QAction* _direction_action = nullptr;
    QAction* _send_action = nullptr;
    QAction* _select_action = nullptr;
    QAction* _double_click_switch;
    // The application-wide pointing hand set on enter is this filter's,
    // until it restores it.
    bool _hand_shown = false;
};
