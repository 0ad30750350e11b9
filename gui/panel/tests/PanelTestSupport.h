#pragma once

// Helpers shared by the control panel's tests: the one application object,
// answering a popup menu that some code runs modally, and sending mouse
// events exactly as a user's hand would deliver them.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <functional>
#include <memory>

namespace paneltest {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "panel_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// Once a popup menu is open, hands it to `answer` (which triggers an entry or
// does nothing) and closes it. Polls, so it works for menus opened later by
// code that blocks in QMenu::exec.
inline void whenMenuOpens(std::function<void(QMenu*)> answer)
{
    auto* poll = new QTimer();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll->stop();
        poll->deleteLater();
        answer(menu);
        menu->close();
    });
    poll->start();
}

// The visible texts of a menu's entries, separators as "-".
inline QStringList entries(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

inline void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button)
{
    const QPoint at(2, 2);
    QMouseEvent event(type, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

}  // namespace paneltest
