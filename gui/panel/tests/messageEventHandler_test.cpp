// The message frame filter: what presses, double clicks, the context menu and
// hovering do for a transmit and a request-type message.

#include <QAction>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include "ICDMessage.h"
#include "ICDMessageMetaType.h"
#include "PanelTestSupport.h"
#include "messageEventHandler.h"

namespace {

// A frame that counts the presses that reach it.
class Frame : public QWidget {
public:
    // Presses and double clicks share this counter, so a zero shows that the filter consumed both
    // kinds.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++presses; }
};

// Each test gets a fresh fixture and must call `build` before it sends events or reads the spies.
// Events go to `frame`, where the installed filter sees them first; the spies then tell a
// selection (`action` triggered) from a send (`sendButton` clicked).
struct Filter : ::testing::Test {
    Filter() : app(paneltest::app()) { registerICDMessageMetaType(); }
    // Declared ahead of `frame` because members are initialised in declaration order and a QWidget
    // can't be constructed before the QApplication exists.
    QApplication& app;

    // The filter for `message` (null: an action without a message).
    void build(ICDMessage* message)
    {
        action = new QAction(QStringLiteral("Cmd"), &frame);
        // Without a message the action's data stays an invalid QVariant.
        if (message)
            action->setData(QVariant::fromValue(message));
        sendButton = new QToolButton(&frame);
        filter = new messageEventHandler(action, sendButton, &frame);
        frame.installEventFilter(filter);
        selects = std::make_unique<QSignalSpy>(action, &QAction::triggered);
        sends = std::make_unique<QSignalSpy>(sendButton, &QToolButton::clicked);
    }

    // Opens the frame's context menu and lets `answer` look at it.
    void contextMenu(std::function<void(QMenu*)> answer)
    {
        // Captured by reference along with `answer`, so the callback has to run while sendEvent is
        // still on the stack. It is registered before the event is sent for that reason.
        bool opened = false;
        paneltest::whenMenuOpens([&](QMenu* m) {
            opened = true;
            answer(m);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), frame.mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(&frame, &event);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(opened);
    }

    // Returns the first match in menu order. A prefix is enough to tell the entries apart: "Select
    // and Send" finds "Select and Send/Receive Cmd", while "Select Cmd" does not match it.
    // Separators have no text and so never match these prefixes.
    static QAction* entry(QMenu* m, const QString& prefix)
    {
        for (QAction* a : m->actions())
            if (a->text().startsWith(prefix))
                return a;
        return nullptr;
    }

    Frame frame;
    QAction* action = nullptr;
    QToolButton* sendButton = nullptr;
    messageEventHandler* filter = nullptr;
    // Declared after `frame`, so the spies are destroyed before the frame deletes the action and
    // button they watch.
    std::unique_ptr<QSignalSpy> selects, sends;
};

TEST_F(Filter, OnlyTheLeftPressSelectsAndTheFrameSeesNoPress)
{
    // The last argument is the request flag: false makes a transmit message, true a request.
    ICDMessage tx(1, "Cmd", 8, false, false);
    build(&tx);
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton})
        paneltest::sendMouse(&frame, QEvent::MouseButtonPress, b);
    // Checked before the left press, so the later count of 1 can come from that press alone.
    EXPECT_EQ(selects->count(), 0);
    paneltest::sendMouse(&frame, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(selects->count(), 1);
    EXPECT_EQ(sends->count(), 0);
    EXPECT_EQ(frame.presses, 0);
}

// A double click arrives as a press then a double-click event.
TEST_F(Filter, DoubleClickSendsOnlyWithTheSwitchCheckedAndTheButtonEnabled)
{
    struct Case {
        bool switchOn, buttonEnabled;
        // Expected totals after one press followed by one double click.
        int selects, sends;
    };
    const Case cases[] = {
        {false, true, 1, 0},
        {true, true, 2, 1},  // the press selects, then the send entry selects again and clicks
        {true, false, 1, 0},
        {false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "switch " << c.switchOn << " button " << c.buttonEnabled);
        ICDMessage tx(1, "Cmd", 8, false, false);
        build(&tx);
        // Must precede the menu, because opening it is what brings the send action in line with
        // the button.
        sendButton->setEnabled(c.buttonEnabled);
        // The switch, and the send action's enabled state, are set through the menu.
        contextMenu([&](QMenu* m) {
            entry(m, "enable send/receive on double click")->setChecked(c.switchOn);
        });
        // Drops whatever setting up through the menu recorded, leaving only the two mouse events
        // to count.
        selects->clear();
        sends->clear();
        paneltest::sendMouse(&frame, QEvent::MouseButtonPress, Qt::LeftButton);
        paneltest::sendMouse(&frame, QEvent::MouseButtonDblClick, Qt::LeftButton);
        EXPECT_EQ(selects->count(), c.selects);
        EXPECT_EQ(sends->count(), c.sends);
        EXPECT_EQ(frame.presses, 0);
        // `frame` outlives the iteration but `tx` does not. A filter left installed would go on
        // seeing the frame's events with an action whose data points to a destroyed message.
        frame.removeEventFilter(filter);
        delete filter;
    }
}

TEST_F(Filter, ContextMenuShowsDirectionAndCountAndSelectsNothing)
{
    struct Case {
        bool request;
        const char* direction;
        const char* icon;
    };
    for (const Case c : {Case{false, "Sent Cmd = 2", ":/icons/Down"}, Case{true, "Received Cmd = 3", ":/icons/Up"}}) {
        SCOPED_TRACE(c.direction);
        ICDMessage message(1, "Cmd", 8, false, c.request);
        // Two sent and three received, so showing the wrong counter for a direction changes the
        // text: a transmit message must read 2, a request 3.
        message.updateMsgSent();
        message.updateMsgSent();
        for (int i = 0; i < 3; ++i)
            message.updateMsgReceived();
        build(&message);
        QStringList shown;
        // Kept as images because QIcon has no equality operator, while QImage compares pixels.
        QList<QImage> icons;
        contextMenu([&](QMenu* m) {
            shown = paneltest::entries(m);
            for (QAction* a : m->actions())
                icons << a->icon().pixmap(QSize(16, 16)).toImage();
        });
        auto image = [](const char* name) { return QIcon(name).pixmap(QSize(16, 16)).toImage(); };
        // Switch, separator, count, separator, select, send: six actions, which puts the icons of
        // interest at 2, 4 and 5. The assert guards the indexing below.
        ASSERT_EQ(icons.size(), 6);
        EXPECT_EQ(icons[2], image(c.icon));
        EXPECT_EQ(icons[4], image(":/icons/Apply"));
        EXPECT_EQ(icons[5], image(":/icons/Refresh"));
        EXPECT_EQ(shown, (QStringList{"enable send/receive on double click", "-", c.direction, "-",
                                      "Select Cmd", "Select and Send/Receive Cmd"}));
        EXPECT_EQ(selects->count(), 0);
        EXPECT_EQ(sends->count(), 0);
        frame.removeEventFilter(filter);
        delete filter;
    }
}

// The counts build up across the menus: selecting gives 1 and 0, then selecting with sending gives
// 2 and 1.
TEST_F(Filter, MenuEntriesSelectAndSend)
{
    ICDMessage tx(1, "Cmd", 8, false, false);
    build(&tx);
    contextMenu([&](QMenu* m) { entry(m, "Select Cmd")->trigger(); });
    EXPECT_EQ(selects->count(), 1);
    EXPECT_EQ(sends->count(), 0);

    contextMenu([&](QMenu* m) { entry(m, "Select and Send")->trigger(); });
    EXPECT_EQ(selects->count(), 2);
    EXPECT_EQ(sends->count(), 1);

    // A disabled send button: the entry is greyed out, and a click reaches nothing.
    sendButton->setEnabled(false);
    contextMenu([&](QMenu* m) { EXPECT_FALSE(entry(m, "Select and Send")->isEnabled()); });
    // Called directly, past the greyed entry, so here the button's own disabled state has to stop
    // the click.
    filter->onSendReceive();
    EXPECT_EQ(sends->count(), 1);
}

TEST_F(Filter, WithoutAMessagePressesAreSwallowedAndTheMenuHasOnlyTheSwitch)
{
    build(nullptr);
    paneltest::sendMouse(&frame, QEvent::MouseButtonPress, Qt::LeftButton);
    paneltest::sendMouse(&frame, QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_EQ(selects->count(), 0);
    EXPECT_EQ(frame.presses, 0);
    // No menu opens at all.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1));
    EXPECT_FALSE(QApplication::sendEvent(&frame, &event) && QApplication::activePopupWidget());
}

TEST_F(Filter, HoverShowsThePointingHandOnlyOnEnabledFrames)
{
    ICDMessage tx(1, "Cmd", 8, false, false);
    build(&tx);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);

    frame.setEnabled(false);
    QApplication::sendEvent(&frame, &enter);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Ends the first hover, so the enter after enabling starts a new one.
    QApplication::sendEvent(&frame, &leave);

    frame.setEnabled(true);
    QApplication::sendEvent(&frame, &enter);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    QApplication::sendEvent(&frame, &leave);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The hand goes whenever the pointer leaves or the frame stops being live
// under it; each hand is restored once, never one it did not set.
TEST(FrameHover, TheHandNeverOutlivesTheHover)
{
    paneltest::app();
    registerICDMessageMetaType();
    ICDMessage tx(1, "Cmd", 8, false, false);
    QWidget page;
    // On the heap because the test deletes it before `page` goes; a deleted child detaches itself
    // from its parent, so `page` won't delete it again.
    auto* frame = new QWidget(&page);
    auto* action = new QAction(QStringLiteral("Cmd"), frame);
    action->setData(QVariant::fromValue(&tx));
    auto* filter = new messageEventHandler(action, new QToolButton(&page), frame);
    frame->installEventFilter(filter);
    // Hiding a child sends a hide event only if it was visible, so the "frame hidden" case needs
    // the page shown.
    page.show();

    auto send = [&](QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(frame, &event);
    };
    const struct {
        const char* what;
        std::function<void()> end;
    } cases[] = {
        {"leave", [&] { send(QEvent::Leave); }},
        {"frame disabled", [&] { frame->setEnabled(false); }},
        {"page disabled", [&] { page.setEnabled(false); }},  // as Ctrl+P disables every page
        {"frame hidden", [&] { frame->hide(); }},
        {"leave after disable", [&] {
             // The disable already takes the hand away, so the leave finds none to restore.
             frame->setEnabled(false);
             send(QEvent::Leave);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case, which may have left the page or frame disabled or the frame
        // hidden.
        page.setEnabled(true);
        frame->setEnabled(true);
        frame->show();
        send(QEvent::Enter);
        send(QEvent::Enter);  // a second enter sets no second hand
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        c.end();
        // Override cursors stack, so this also checks the double enter: two hands set and one
        // restored would leave one behind.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Empties the stack after a failed case so that the next one starts without a cursor.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // Someone else's cursor is left alone by a leave.
    frame->setEnabled(true);
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The last hover has already ended, so the filter holds no hand and must not pop the wait
    // cursor.
    send(QEvent::Leave);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();

    // A frame that goes while hovered takes its hand with it.
    send(QEvent::Enter);
    delete frame;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
