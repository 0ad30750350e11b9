#include "QICDLoggerObjectMessageField.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include "FieldValueText.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"

namespace {

// Appends `text` at the end of an area without disturbing what the user
// does there: a selection or cursor position survives, an area scrolled to
// its end keeps following the end, one scrolled elsewhere keeps its place.
// An area that did not scroll yet is not following: it keeps its top.
template <class Area>
void appendKeepingView(Area* area, const QString& text)
{
    QScrollBar* bar = area->verticalScrollBar();
    const bool following = bar->maximum() > 0 && bar->value() == bar->maximum();
    const int place = bar->value();
    const QTextCursor saved = area->textCursor();
    area->moveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    area->insertPlainText(text);
    area->setTextCursor(saved);
    bar->setValue(following ? bar->maximum() : place);
}

}  // namespace

QICDLoggerObjectMessageField::QICDLoggerObjectMessageField(ICDMessage* message, ICDGenericMessageField* field,
                                                           QObject* parent)
    : QObject(parent), _message(message), _field(field)
{
    _last_count = message ? static_cast<std::uint32_t>(message->getMsgReceived()) : 0;
    connect(this, &QICDLoggerObjectMessageField::update, this, &QICDLoggerObjectMessageField::onUpdate);
    // The log is written only when its own message came: the receptions of
    // the interface's other messages pass it by.
    actOnlyOn(interestIn(ICD_EVENT_ONBUSSTARTED) | kReceptionOfItsMessage);
    if (_field)
        _field->registerUiObject(this);
}

QICDLoggerObjectMessageField::~QICDLoggerObjectMessageField()
{
    // Once this returns no delivery is in progress, so no update() is
    // emitted while the QObject part goes.
    if (_field)
        _field->unregisterUiObject(this);
}

bool QICDLoggerObjectMessageField::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    const bool accepted = ICDUiObject::consumeICDEvent(event, sequence);
    if (!accepted)
        return accepted;
    if (event == ICD_EVENT_ONBUSSTARTED)
        QMetaObject::invokeMethod(this, [this] { enableAreas(); }, Qt::QueuedConnection);
    else if (event == ICD_EVENT_ONRECEIVEDMESSAGE && !_update_queued.exchange(true))
        emit update();
    return accepted;
}

void QICDLoggerObjectMessageField::appendTextEdit(QWidget* area)
{
    if (area == nullptr || _areas.contains(area))
        return;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(area))
        plain->setReadOnly(true);
    else if (auto* rich = qobject_cast<QTextEdit*>(area))
        rich->setReadOnly(true);
    _areas.append(area);
}

void QICDLoggerObjectMessageField::removeTextEdit(QWidget* area) { _areas.removeAll(area); }

QList<QWidget*> QICDLoggerObjectMessageField::textEdits() const
{
    QList<QWidget*> areas;
    for (const QPointer<QWidget>& area : _areas)
        if (!area.isNull())
            areas << area.data();
    return areas;
}

void QICDLoggerObjectMessageField::enableAreas()
{
    for (QWidget* area : textEdits())
        area->setEnabled(true);
}

void QICDLoggerObjectMessageField::onUpdate()
{
    // Cleared before the counter is read: a reception after the reading
    // queues the next run.
    _update_queued.exchange(false);
    if (_message == nullptr || _field == nullptr)
        return;
    const std::uint64_t count = static_cast<std::uint32_t>(_message->getMsgReceived());
    if (_last_count >= count) {
        // Nothing new for this message (other messages' receptions reach the
        // field's consumers too), or its counter started again from 0.
        _last_count = count;
        return;
    }
    // The text without the field's padding, which would show between entries.
    const std::string value = fieldValueText(_field);
    const QString text = QString::fromUtf8(value.c_str(), static_cast<int>(value.size()));
    for (QWidget* area : textEdits()) {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(area))
            appendKeepingView(plain, text);
        else if (auto* rich = qobject_cast<QTextEdit*>(area))
            appendKeepingView(rich, text);
    }
    _last_count = count;
}
