#pragma once

#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <functional>

class QWidget;

// The edits the user has open: widgets whose entry reaches its field only
// when the edit ends (Return, the focus leaving the widget), so that the
// field does not change while the user types. While an edit is open nothing
// is pending, yet a click on Commit or Revert must not be lost: the control
// panel offers both while an edit is open inside it, and ends every edit
// open inside it before it commits or reverts (Commit On the Fly's toggle
// ends them too).
//
// Any widget takes part, a plug-in's included:
// - when the user's first key (a paste, a drop) changes its entry, it calls
//   open(widget, end), where `end` ends the edit as Return does: it reads
//   the whole entry once into the field, or refuses it, and calls close;
// - when the edit ends, however it ends, it calls close(widget).
// The form's field binders (QICDObjectMessageField) do this for every
// widget they bind: a widget bound through one needs nothing more.
//
// One registry serves the process. GUI thread only.
class QICDOpenEdits : public QObject {
    Q_OBJECT

public:
    static QICDOpenEdits* instance();

    // The user opened an edit in `widget`; `end` ends it. Opening an open
    // edit again replaces its `end`. An edit still open when its widget is
    // destroyed is forgotten.
    void open(QWidget* widget, std::function<void()> end);
    // The edit in `widget` ended; nothing when none is open.
    void close(QWidget* widget);
    bool isOpen(const QWidget* widget) const { return _open.contains(const_cast<QWidget*>(widget)); }
    // Whether an edit is open in `area` or in a widget inside it (its
    // children, their children, and so on).
    bool anyOpenIn(const QWidget* area) const;
    // Ends every edit open in `area` or inside it, each through its `end`;
    // an edit its `end` leaves open is closed all the same.
    void endIn(const QWidget* area);

signals:
    // An edit was opened or closed (or forgotten with its widget).
    void changed();

private:
    QICDOpenEdits() = default;

    struct Edit {
        std::function<void()> end;
        QMetaObject::Connection gone;  // forgets the edit when the widget goes
    };
    QHash<QWidget*, Edit> _open;
};
