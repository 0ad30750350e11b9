#include "QICDObjectMessage.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QICDFormWriter.h"
#include "QICDNameIndex.h"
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

// The widgets and unit labels of every field, per frame in frame order.
// Field widgets are the object names that begin with the field's widget key
// (the message object name and the field's identifier) and the field marker; the marker behind the
// identifier keeps field "speed" off the widgets of field "speed2". Unit
// labels are the labels whose names hold the field's identifier followed by
// "_unit". (A pattern "^text.*" or ".*text.*" matches what begins with or
// holds that text; the names are looked up among the fields' texts by the
// places of the markers in them, so each name is read once whatever the
// number of fields.) A frame without a widget of a field gives that field
// nothing, not even its unit labels.
std::vector<std::vector<FieldRecord>> findFields(const std::vector<FrameContents>& frames,
                                                 const QStringList& widgetKeys, const QStringList& ids)
{
    const int fieldCount = ids.size();
    QICDNameIndex<int> byWidgetPrefix(QString::fromLatin1(QICDFormWriter::FIELD_TAG));
    QICDNameIndex<int> byUnitName(QStringLiteral("_unit"));
    for (int f = 0; f < fieldCount; ++f) {
        byWidgetPrefix.add(widgetKeys[f], f);
        byUnitName.add(ids[f], f);
    }
    std::vector<std::vector<FieldRecord>> records(static_cast<std::size_t>(fieldCount));
    std::vector<int> labelled;
    for (const FrameContents& c : frames) {
        std::vector<FieldRecord> inFrame(static_cast<std::size_t>(fieldCount), FieldRecord{c.frame, {}, {}});
        for (int i = 0; i < c.widgets.size(); ++i) {
            byWidgetPrefix.forEachPrefixOf(c.names[i], [&](int f) { inFrame[f].widgets.append(c.widgets[i]); });
            auto* label = qobject_cast<QLabel*>(c.widgets[i]);
            if (!label)
                continue;
            // A name may hold the same field's text more than once: one entry.
            labelled.clear();
            byUnitName.forEachContainedIn(c.names[i], [&](int f) { labelled.push_back(f); });
            std::sort(labelled.begin(), labelled.end());
            labelled.erase(std::unique(labelled.begin(), labelled.end()), labelled.end());
            for (int f : labelled)
                inFrame[f].unitLabels.append(label);
        }
        for (int f = 0; f < fieldCount; ++f)
            if (!inFrame[f].widgets.isEmpty())
                records[f].push_back(std::move(inFrame[f]));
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

    // Once built (a derived class may act on more): the binder acts on the
    // bus starting and stopping alone.
    if (typeid(*this) == typeid(QICDObjectMessage) && getEventInterest() == kEveryEvent)
        actOnlyOn(interestIn(ICD_EVENT_ONBUSSTARTED) | interestIn(ICD_EVENT_ONBUSSTOPPED));

    for (QWidget* frame : frames)
        forgetFrameWhenDestroyed(frame);

    // Search every field first, then bind: the search sees the frames as
    // the form made them.
    const std::vector<FrameContents> contents = listFrames(frames);
    const QString objectName = QString::fromStdString(_message->getAbstractObjectName());
    std::vector<ICDGenericMessageField*> fields;
    QStringList widgetKeys;
    QStringList ids;
    for (unsigned int i = 0; i < _message->size(); ++i) {
        ICDGenericMessageField* field = _message->getMessageField(i);
        if (!field)
            continue;
        const QString id = QString::fromStdString(field->getUiIdentifierName());
        fields.push_back(field);
        widgetKeys.append(objectName + id);
        ids.append(id);
    }
    std::vector<std::vector<FieldRecord>> recordsOf = findFields(contents, widgetKeys, ids);
    std::vector<std::pair<ICDGenericMessageField*, std::vector<FieldRecord>>> found;
    for (std::size_t f = 0; f < fields.size(); ++f)
        found.emplace_back(fields[f], std::move(recordsOf[f]));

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

void QICDObjectMessage::showBusState(bool started)
{
    if (_message && !_message->isRequestType())
        setFramesEnabled(started);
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
