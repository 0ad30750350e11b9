#pragma once

#include <QObject>

#include <functional>

class QEvent;
class QWidget;

// Tells the end of each edit a user makes in a line edit or a spin box of
// the plug-in, so that its owner reads the whole entry then, once
// (QICDTypedEntry), and nothing while it is typed: Qt's own signals tell no
// end for an entry their validator finds incomplete, and a spin box puts
// its last value back before anybody could read what was typed.
//
// An edit ends with Return or Enter, the focus leaving the widget (not for
// a popup of its own), the widget hidden (its dialog or tab closed), an
// arrow or Page key or a wheel turn of a spin box (which then steps from
// what was read), or endEdit (an Apply reads what was typed first). The
// watcher is a child of the widget. GUI thread.
class EditEndWatcher : public QObject {
    Q_OBJECT

public:
    // `end` is called at the end of each edit, before the widget handles
    // the event that ends it. A spin box is made to keep every key.
    EditEndWatcher(QWidget* widget, std::function<void()> end);
    // Forgets its edit in QICDOpenEdits.
    ~EditEndWatcher() override;

    // From now on each edit is known to QICDOpenEdits while open, so that
    // the panel around the widget offers Commit and Revert and ends the
    // edit before either acts. For an editor of the form; a dialog's boxes
    // end their edits at its own buttons.
    void tellOpenEdits();

    // Whether the user has changed the entry since the last end.
    bool isOpen() const { return _open; }
    // Ends the open edit now; nothing when none is open.
    void endEdit();

    // The watcher of a widget, null when it has none.
    static EditEndWatcher* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _widget;
    std::function<void()> _end;
    bool _open = false;
    bool _told = false;  // tellOpenEdits
};
