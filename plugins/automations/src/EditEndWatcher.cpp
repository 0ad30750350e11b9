/*
 * Tells when the user has finished editing a spin box or line edit and then runs a callback once.
 * A user's change opens the edit; Return, Enter, loss of focus or hiding ends it, as do stepping
 * keys and the wheel in a spin box. After tellOpenEdits, the edit is also listed in QICDOpenEdits
 * while open, with endEdit as the way to end it from there.
 */
#include "EditEndWatcher.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "QICDOpenEdits.h"
#include "QICDTypedEntry.h"

EditEndWatcher::EditEndWatcher(QWidget* widget, std::function<void()> end)
    : QObject(widget), _widget(widget), _end(std::move(end))
{
    auto* spin = qobject_cast<QAbstractSpinBox*>(widget);
    if (spin)
        QICDTypedEntry::keepEveryKey(spin);
    // A change the user makes (a key, a paste, a cut) opens the edit; the
    // text written by code does not.
    auto* edit = spin ? spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)
                      : qobject_cast<QLineEdit*>(widget);
    if (edit)
        connect(edit, &QLineEdit::textEdited, this, [this] {
            _open = true;
            if (_told)
                QICDOpenEdits::instance()->open(_widget, [this] { endEdit(); });
        });
    widget->installEventFilter(this);
}

EditEndWatcher::~EditEndWatcher()
{
    if (_told && _open)
        QICDOpenEdits::instance()->close(_widget);
}

void EditEndWatcher::tellOpenEdits()
{
    // An edit already under way is listed at once, since the next textEdited may never come.
    _told = true;
    if (_open)
        QICDOpenEdits::instance()->open(_widget, [this] { endEdit(); });
}

EditEndWatcher* EditEndWatcher::of(const QWidget* widget)
{
    return widget ? widget->findChild<EditEndWatcher*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void EditEndWatcher::endEdit()
{
    if (!_open)
        return;
    // Cleared before the callback, so a focus loss or hide that _end causes finds no open edit and
    // does not run it again.
    _open = false;
    if (_told)
        QICDOpenEdits::instance()->close(_widget);
    _end();
}

bool EditEndWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _widget)
        return QObject::eventFilter(watched, event);
    const bool spin = qobject_cast<QAbstractSpinBox*>(_widget) != nullptr;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool steps =
            key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        // The filter runs before the widget handles the key, so the typed text is ended before a
        // step changes the value. In a plain line edit the arrow keys end nothing.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || (spin && steps))
            endEdit();
        break;
    }
    case QEvent::Wheel:
        if (spin)
            endEdit();
        break;
    case QEvent::FocusOut:
        // A popup of the widget's own (a context menu) leaves the edit going on.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            endEdit();
        break;
    case QEvent::Hide:
        endEdit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
