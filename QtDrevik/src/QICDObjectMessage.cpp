#include "QICDObjectMessage.h"

#include <QLabel>
#include <QWidget>

#include <vector>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QICDFormWriter.h"
#include "QICDObjectMessageField.h"

namespace {

// The widgets and unit labels of one field found in one frame.
struct FieldRecord {
    QWidget* frame;
    QList<QWidget*> widgets;
    QList<QLabel*> unitLabels;
};

// Everything below one frame, depth first as the widget tree lists it, with
// the names read once for all the fields searched.
struct FrameContents {
    QWidget* frame;
    QList<QWidget*> widgets;
    QStringList names;
};

std::vector<FrameContents> listFrames(const QList<QWidget*>& frames)
{
    std::vector<FrameContents> contents;
    for (QWidget* frame : frames) {
        if (!frame)
            continue;
        FrameContents c{frame, frame->findChildren<QWidget*>(), {}};
        c.names.reserve(c.widgets.size());
        for (QWidget* w : c.widgets)
            c.names.append(w->objectName());
        contents.push_back(std::move(c));
    }
    return contents;
}

// Field widgets are the object names that begin with the message object
// name, the field's identifier and the field marker; the marker behind the
// identifier keeps field "speed" off the widgets of field "speed2". Unit
// labels are the labels whose names hold the field's identifier followed by
// "_unit". (The names are compared as text: a pattern "^text.*" or
// ".*text.*" matches what begins with or holds that text, and plain
// comparisons spare a pattern compilation per field.)
std::vector<FieldRecord> findField(const std::vector<FrameContents>& frames, const QString& widgetPrefix,
                                   const QString& unitName)
{
    std::vector<FieldRecord> records;
    for (const FrameContents& c : frames) {
        FieldRecord record{c.frame, {}, {}};
        for (int i = 0; i < c.widgets.size(); ++i) {
            if (c.names[i].startsWith(widgetPrefix))
                record.widgets.append(c.widgets[i]);
            if (c.names[i].contains(unitName))
                if (auto* label = qobject_cast<QLabel*>(c.widgets[i]))
                    record.unitLabels.append(label);
        }
        // A frame without a widget of the field gives nothing, not even its
        // unit labels.
        if (!record.widgets.isEmpty())
            records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

QICDObjectMessage::QICDObjectMessage(ICDMessage* message, QObject* parent)
    : QObject(parent), _message(message)
{
    if (_message)
        _message->registerUiObject(this);
}

QICDObjectMessage::~QICDObjectMessage()
{
    // Once this returns the dispatcher never calls the binder again.
    if (_message)
        _message->unregisterUiObject(this);
}

bool QICDObjectMessage::connectUi()
{
    if (!_message)
        return false;

    for (QWidget* frame : frames)
        forgetFrameWhenDestroyed(frame);

    // Search every field first, then bind: the search sees the frames as
    // the form made them.
    const std::vector<FrameContents> contents = listFrames(frames);
    const QString objectName = QString::fromStdString(_message->getAbstractObjectName());
    const QString fieldTag = QString::fromLatin1(QICDFormWriter::FIELD_TAG);
    std::vector<std::pair<ICDGenericMessageField*, std::vector<FieldRecord>>> found;
    for (unsigned int i = 0; i < _message->size(); ++i) {
        ICDGenericMessageField* field = _message->getMessageField(i);
        if (!field)
            continue;
        const QString id = QString::fromStdString(field->getUiIdentifierName());
        found.emplace_back(field, findField(contents, objectName + id + fieldTag, id + "_unit"));
    }

    // The binders are made together before any widget is connected, so that
    // what every refresh tick reads of them lies close together in memory
    // rather than spread among the allocations of the connections.
    std::vector<QICDObjectMessageField*> binders;
    for (auto& [field, records] : found)
        for (FieldRecord& record : records)
            binders.push_back(new QICDObjectMessageField(field, record.frame));
    auto binder = binders.begin();
    for (auto& [field, records] : found) {
        const QString unit = QString::fromStdString(field->getUnit());
        for (FieldRecord& record : records) {
            (*binder)->message = _message;
            (*binder)->setUiList(record.widgets);
            (*binder)->connectUi();
            ++binder;
            for (QLabel* label : record.unitLabels)
                label->setText(unit);
        }
    }
    return true;
}

bool QICDObjectMessage::consumeICDEvent(unsigned int event, unsigned long seq)
{
    // A request-type message's frames keep their state; the event is not
    // even recorded.
    if (!_message || _message->isRequestType())
        return true;
    if (!ICDUiObject::consumeICDEvent(event, seq))
        return false;
    if (event == ICD_EVENT_ONBUSSTARTED)
        setFramesEnabled(true);
    else if (event == ICD_EVENT_ONBUSSTOPPED)
        setFramesEnabled(false);
    return true;
}

void QICDObjectMessage::setFramesEnabled(bool enabled)
{
    // Queued to the GUI thread (direct when already there). The frame list is
    // read there too, so it needs no lock, and a binder deleted before the
    // call runs takes the call with it.
    QMetaObject::invokeMethod(
        this,
        [this, enabled] {
            for (QWidget* frame : frames)
                if (frame)
                    frame->setEnabled(enabled);
        },
        Qt::AutoConnection);
}

void QICDObjectMessage::forgetFrameWhenDestroyed(QWidget* frame)
{
    if (!frame)
        return;
    connect(frame, &QObject::destroyed, this, [this, frame] { frames.removeAll(frame); });
}
