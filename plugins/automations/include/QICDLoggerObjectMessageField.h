#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>

#include "ICDUiObject.h"

class ICDGenericMessageField;
class ICDMessage;
class QWidget;

// Turns text areas into a log of one field: every reception of the field's
// message appends the field's value text (up to its first NUL) at the end
// of each area.
//
// Threads. The object lives on the GUI thread with its areas. ICD events
// arrive on the handler's dispatcher thread, where it touches no widget: a
// reception emits update(), whose slot runs on the GUI thread and reads the
// field's value then, so receptions handled by one run append the latest
// value once; the enabling at bus start is queued to the GUI thread too.
// A reception reaches the object only when its own message counted one
// since the last (the interface's other messages pass it by, so that many
// loggers do not slow the delivery of every reception), and emits update()
// only when no emission waits for its slot yet: however fast messages come,
// one call at most waits in the GUI thread's queue, and the log is written
// at most once per turn of the GUI thread's event loop.
// The areas live in a form the object does not own: they are held through
// guarded pointers.
class QICDLoggerObjectMessageField : public QObject, public ICDUiObject {
    Q_OBJECT

public:
    // Registers on the field when there is one. Receptions before this are
    // not written.
    QICDLoggerObjectMessageField(ICDMessage* message, ICDGenericMessageField* field, QObject* parent);
    // Unregisters from the field.
    ~QICDLoggerObjectMessageField() override;

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    // A QPlainTextEdit, or a QTextEdit taken over from a form: made
    // read-only and written to from now on; once each.
    void appendTextEdit(QWidget* area);
    void removeTextEdit(QWidget* area);
    QList<QWidget*> textEdits() const;

signals:
    void update();

public slots:
    void onUpdate();

private:
    void enableAreas();

    ICDMessage* _message;
    ICDGenericMessageField* _field;
    std::uint64_t _last_count;
    QList<QPointer<QWidget>> _areas;
    // An update() emitted from the dispatcher thread waits for its slot.
    std::atomic<bool> _update_queued{false};
};
