#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

class ICDMessage;
class QLayout;
class QWidget;

// Finds the widgets of one field by the stem of their object names, with
// the layout that holds each, and puts other widgets in their place, or
// hides them, until restored.
//
// The found set is fixed at construction: every widget whose object name
// begins with the prefix (a regular expression "^<prefix>.*", the prefix not
// escaped) and whose parent widget is searched and has a layout. The
// one-argument form searches every widget of the application; the scoped
// form only the given roots and their descendants (the frames of one
// message), so same-named widgets of other messages and other interfaces
// are left alone.
//
// The widgets live in a form the user of this class does not own: they are
// held through guarded pointers, so restoring after the form is gone touches
// nothing. GUI thread only.
class QWidgetFindAndReplace {
public:
    // One swap: the old widget hidden and disabled, the replacement (if any)
    // in its place in the layout. Undone by the destructor.
    class swapper {
    public:
        swapper(QWidget* old, QWidget* replacement, QLayout* layout);
        ~swapper();
        swapper(const swapper&) = delete;
        swapper& operator=(const swapper&) = delete;

        QWidget* old() const { return _old; }
        QWidget* replacement() const { return _replacement; }

    private:
        QPointer<QWidget> _old;
        QPointer<QWidget> _replacement;
        QPointer<QLayout> _layout;
    };

    explicit QWidgetFindAndReplace(QString prefix);
    QWidgetFindAndReplace(QString prefix, const QList<QWidget*>& roots);
    ~QWidgetFindAndReplace();
    QWidgetFindAndReplace(const QWidgetFindAndReplace&) = delete;
    QWidgetFindAndReplace& operator=(const QWidgetFindAndReplace&) = delete;

    // The frames that show the message in the loaded forms: those its message
    // binders hold. The roots a decorator of the message's fields searches.
    static QList<QWidget*> messageFrames(ICDMessage* message);

    // Puts `replacement` in the place of `old`, or hides `old` when it is
    // null. False, with nothing done, when `old` was not found (or is gone).
    bool replace(QWidget* old, QWidget* replacement);
    // The replacement of the latest swap of `old`; null for none or a hiding.
    QWidget* replacedfrom(QWidget* old);
    // Every replacement handed to a successful replace, in order; kept after
    // restore so that their maker can dispose of them.
    QList<QWidget*> replaced();
    // Undoes every swap, in the order made.
    void restore();

    // Every widget found, with the layout of its parent.
    QMap<QWidget*, QLayout*> _found;

private:
    void search(const QList<QWidget*>& parents);
    void note(QWidget* parent, QWidget* child);

    QString _prefix;
    QList<swapper*> _swaps;
    QList<QWidget*> _replacements;
    // Guards of the found widgets and their layouts.
    struct Guard {
        QPointer<QWidget> widget;
        QPointer<QLayout> layout;
    };
    QHash<QWidget*, Guard> _alive;
};
