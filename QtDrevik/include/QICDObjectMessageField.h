#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <string>

#include "ICDUiMask.h"
#include "ICDUiObject.h"
#include "QICDFieldValueProbe.h"

class ICDGenericMessageField;
class ICDMessage;
class QAbstractButton;
class QEvent;
class QICDFieldSpinBox;
class QLineEdit;
class QMouseEvent;
class QThread;
class QWidget;

// Binds one field of an interface to any number of widgets of a loaded form,
// in both directions.
//
// Input: each widget is prepared for the field (range, decimals, base,
// validator, locking) and its change signal is connected to an assignValue
// slot, which stores the widget's value as the field's pending value.
//
// Display: on the refresh event the field's state (its text, range state,
// reservation, and entry number for knobs and sliders) is compared with the
// state last taken for the widgets; only a change makes the widgets be
// written, each in its own way, and recoloured by the field's range. The
// widgets always show the very state that was taken and recorded, never a
// second reading of the field: a value that changes and changes back between
// the two readings would otherwise be recorded as shown while the widgets
// show the other one, and stay wrong for good.
//
// Once connected, a binder tells the event tree that it acts on the refresh
// alone; for a field whose class marks every change of what it shows
// (ICDUiGenericMessageField::marksShownChanges), on the refresh after such a
// change only: a tick then passes by the fields that did not change. A class
// derived from the binder is given every event, as before.
//
// Threads. The binder and its widgets live on the GUI thread. Refresh events
// arrive on the handler's dispatcher thread: there the binder only reads the
// field's text and compares it; widget work is carried to the GUI thread by a
// queued, non-blocking call (batched with the other binders' work), and work
// for a binder deleted in between is dropped. That GUI work takes the
// field's state afresh and records it under the same lock the comparison
// uses, so whatever the comparison later finds unchanged is what the widgets
// show, or a GUI refresh is still to run. Signals that the binder's own writes
// raise in its widgets are ignored, so showing a value never writes it back.
//
// User edits. A widget the user has edited shows the user's entry, not the
// recorded state: a value set straight back (a script or plug-in guarding the
// field) would otherwise find the record unchanged and leave the widget
// showing a value the field no longer holds. So an edit that reached the
// field makes the first refresh after it do the widget work, which brings the
// edited widget to the field's state where the two differ; an entry the
// user is still typing that reads as the field's value ("1." for 1, "0x0F"
// for 15, "1" for the entry ON, a number the field holds as the nearest
// value its bytes carry) is left alone. An entry the field refused stays, as
// it always has, until the field is seen to change.
//
// Once the user ends the edit, however it ends (Return, the focus leaving
// the widget, the widget hidden with its window, or endEdits: the panel's
// Commit and Revert), the widget shows what the field holds, whatever the
// validator made of the text. Every edit opened and ended is told to
// QICDOpenEdits, so that the panel around the widget offers Commit and
// Revert while the user types, and a click on either ends the edit first.
class QICDObjectMessageField : public QObject, public ICDUiObject {
    Q_OBJECT

public:
    QICDObjectMessageField(ICDGenericMessageField* field, QObject* parent);
    // Unregisters from the field; widgets and the field are left as they are.
    ~QICDObjectMessageField() override;

    ICDGenericMessageField* getMessageField() const { return _field; }

    // Replaces the widget list; connects nothing.
    void setUiList(QList<QWidget*> widgets);
    QList<QWidget*> getUiList() const { return _widgets; }
    // True when `widget` was not bound yet; it is then connected and shown
    // the field's current value. A widget the field cannot show stays listed.
    bool appendUiElement(QWidget* widget);
    void removeUiElement(QWidget* widget);

    // Widget kind of a Qt class name (exact match), MASK_UNKNOWN otherwise.
    static ICDUiMask getQtObjectMask(const QString& className);
    // Class names of the widget kinds the field supports, by ascending bit.
    QStringList getQtObjectClassNames() const;
    // The kind a widget was connected as (MASK_UNKNOWN when never accepted).
    ICDUiMask getWidgetKind(QWidget* widget) const { return _kinds.value(widget, MASK_UNKNOWN); }

    // The text as a decimal int (0 when it is not one); for an enumeration
    // or boolean field its current numeric value instead.
    int getIntegerValue(const QString& text);

    // Marks the event accepted; nothing else.
    void mouseDoubleClickEvent(QMouseEvent* event);

    // Ends every edit in progress in the binder's widgets: each shows what
    // the field holds (a spin box takes its text first). GUI thread.
    void endEdits();

    // The field's message; stored by the message binder, read by nobody here.
    ICDMessage* message = nullptr;

    // Prepares and connects every listed widget; false without a field, with
    // an empty list, or when any widget was refused (the others are still
    // connected).
    virtual bool connectUi() override;
    // Takes ICD_EVENT_UPDATEUI as a refresh; every other event is recorded.
    // Called on the dispatcher thread.
    virtual bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

public slots:
    virtual void assignValue(QString text);
    virtual void assignValue(int value);
    virtual void assignValue(bool value);
    virtual void assignValue(double value);
    virtual void assignValue(QAbstractButton* button);
    // After an accepted edit: recolour every widget by the field's range.
    virtual void onValueChanged();

public:
    // Brings the widgets up to date with the field. Any thread.
    virtual void updateUi();
    // Text into the field; nothing when it equals the field's text.
    virtual void assign(std::string text);
    // Integer into the field, converted to the field's own type; an
    // enumeration or boolean takes it as an entry's number.
    virtual void assign(int value);
    // Range colouring of every widget, and of one. GUI thread.
    virtual void onRange();
    virtual void onRangeSingle(QWidget* widget);
    // Shows the field's current value in one widget. GUI thread.
    virtual void updateSingleUi(QWidget* widget);
    // Prepares and connects one widget; false when the field cannot show it.
    virtual bool connectSingleUi(QWidget* widget);

signals:
    void valueChanged();
    void errorOnSet();
    void errorOnGet();

protected:
    bool event(QEvent* event) override;
    // Watches the widgets the user types into for the end of an edit, and
    // takes the clicks on the entries of a locked list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Counts the binder's own writes into widgets; widget signals arriving
    // meanwhile are echoes, not edits.
    class OwnWrite {
    public:
        explicit OwnWrite(QICDObjectMessageField* binder) : _binder(binder) { ++_binder->_own_writes; }
        ~OwnWrite() { --_binder->_own_writes; }
        OwnWrite(const OwnWrite&) = delete;
        OwnWrite& operator=(const OwnWrite&) = delete;

    private:
        QICDObjectMessageField* _binder;
    };

    // What the widgets show of the field, taken in one reading.
    struct FieldState {
        std::string text;
        std::uint64_t bits = 0;  // the value's bit pattern, for a field with a probe
        int number = 0;          // the entry's number, for a field that takes entry numbers
        bool inRange = true;
        bool reserved = false;

        // Whether a widget showing the one shows the other too.
        bool showsAs(const FieldState& other) const { return text == other.text && number == other.number; }
    };

    // A user's change of a bound widget, from the slot it reached to the
    // slot's end. Before the field is set, the next refresh is told to do the
    // widget work (the set's mark brings that refresh, and it may find the
    // value already set back). At the end the widget counts as holding a
    // refused entry, with the state it was refused in, when the field refused
    // its value, and otherwise as edited.
    class UserEdit {
    public:
        UserEdit(QICDObjectMessageField* binder, QWidget* widget);
        ~UserEdit();
        UserEdit(const UserEdit&) = delete;
        UserEdit& operator=(const UserEdit&) = delete;

    private:
        QICDObjectMessageField* _binder;
        QWidget* _widget;
        unsigned int _accepted_before = 0;
        unsigned int _refused_before = 0;
    };

    void declareRefreshInterest();
    bool isGuiThread() const;
    bool takesEntryNumbers() const;
    FieldState readFieldState(bool withText);
    bool noteFieldState();
    FieldState takeFieldState();
    void queueWidgetRefresh();
    void runQueuedRefresh();
    void refreshWidgets();
    QList<QWidget*> reconnectIfReservationMoved(const FieldState& state);
    void show(QWidget* widget, const FieldState& state, bool rangeMoved);
    void showInFieldSpinBox(QICDFieldSpinBox* spin, const FieldState& state, bool rangeMoved);
    QWidget* editedWidget(QAbstractButton* button = nullptr) const;
    bool keepsUserEntry(QWidget* widget, const FieldState& state);
    bool hasOutdatedRefusal(const FieldState& state) const;
    bool readsAsValueOf(QWidget* widget, const FieldState& state) const;
    static bool takesTyping(ICDUiMask kind);
    void endEdit(QWidget* widget);
    void closeEdit(QWidget* widget);
    bool isTypingInto(QWidget* widget) const;
    bool readsTypedEntry(QWidget* widget, QString* out, bool* readable) const;
    void takeTyped(QWidget* widget, const QString* typed);
    void tellRefusal(QWidget* widget);
    static bool stepsValue(ICDUiMask kind, int key);
    static bool changesEntry(int key);
    void openEdit(QWidget* widget);
    bool takeWithoutEdit(QWidget* widget, QEvent* event);
    void noteSet(bool accepted)
    {
        (accepted ? _accepted_sets : _refused_sets).fetch_add(1, std::memory_order_relaxed);
    }
    void applyRange(QWidget* widget, bool inRange);
    bool showsWithin(QWidget* widget, const QString& text) const;
    void putOutOfRangeStyle(QWidget* widget);
    void restoreOwnStyle(QWidget* widget);
    bool isEcho() const { return _own_writes > 0; }
    void emitAccepted();
    QString fromHexIfReadAsHex(const QString& text) const;
    // Text read in `base` as a decimal number (0 when it is not one); other
    // bases leave it as it is.
    static QString decimalOf(const QString& text, int base);
    QString lineEditText(const QLineEdit* edit, const QString& value) const;
    // 16 when the line edit's validator reads hexadecimal text, else 10.
    static int lineEditBase(const QLineEdit* edit);

    void prepareAndConnect(QWidget* widget, ICDUiMask kind, bool locked, bool* castFailed);
    void prepareLineEdit(QLineEdit* edit, bool locked);
    void prepareFieldSpinBox(QICDFieldSpinBox* spin, bool locked);
    void installLineEditValidator(QLineEdit* edit);

    QMutex _refresh_lock;  // non-recursive; guards _recorded and _recorded_valid
    QMap<QWidget*, ICDUiMask> _kinds;
    QList<QWidget*> _widgets;

    // One queued widget refresh at a time: it shows the field's state as it
    // is when it runs.
    std::atomic<bool> _refresh_queued{false};
    // Where the binder stands in the refresh batch (QICDRefreshBatch's lock).
    std::size_t _batch_slot = 0;
    friend class QICDRefreshBatch;

    // What every refresh tick reads, together in one cache line: the tick
    // visits every bound field of the form that changed.
    alignas(64) ICDGenericMessageField* _field;
    // For numeric fields: reads the value as a bit pattern, so that an
    // unchanged value is told without making its text.
    QICDFieldValueProbe _probe;
    // The state last taken for the widgets: by the comparison of a refresh
    // on another thread (which then queues the widget work), or by that
    // widget work itself. Empty text to begin with: the first state with a
    // text writes the widgets.
    FieldState _recorded;
    bool _recorded_valid = false;
    // A user's edit since the last record: the next refresh does the widget
    // work even when the field's state compares equal to the record.
    bool _edit_pending = false;
    // The field's read-only flag never changes.
    bool _read_only = false;
    // The thread the binder lives on, kept so that the refresh need not look
    // it up for every field; null after a move to another thread.
    std::atomic<QThread*> _home_thread{nullptr};

    // Sets of the field made by the binder's assignments, accepted and
    // refused (any thread; a user's edit on the GUI thread tells by them
    // whether its value was taken).
    std::atomic<unsigned int> _accepted_sets{0};
    std::atomic<unsigned int> _refused_sets{0};

    // GUI thread only.
    int _own_writes = 0;
    // Widgets whose values the user has edited into the field since they
    // were last compared with it.
    QSet<QWidget*> _edited;
    // Widgets the user is typing into: what they hold reaches the field
    // only when the edit ends.
    QSet<QWidget*> _open_edits;
    // Widgets holding an entry the field refused, with the state it was
    // refused in: kept until the field is seen in another state.
    QHash<QWidget*, FieldState> _refused;
    // The state the widgets were last written with.
    FieldState _widgets_state;
    // The reservation state every connected widget's "isReserved" property
    // holds, -1 when they may differ: the refresh looks at the widgets only
    // when the field's state is another.
    int _widgets_reservation = -1;
    QSet<QWidget*> _cursor_home_connected;
};

// Tool tip text of a field's range: "Range: [..]\nBound [..]" for booleans
// and numbers, "String: Max Char [n]" for strings, empty otherwise.
QString tooltip(ICDGenericMessageField* field);
