#include "QICDObjectMessage.h"

#include <QLabel>
#include <QRegularExpression>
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

// Identifiers are letters, digits and "_" (every other ASCII character is
// replaced by "_"), but may hold non-ASCII letters: escaped, they are matched
// as the literal text they are.
QString literal(const std::string& text)
{
    return QRegularExpression::escape(QString::fromStdString(text));
}

// Field widgets: the message object name, the field's identifier and the
// field marker at the start of the object name. The marker behind the
// identifier keeps field "speed" off the widgets of field "speed2".
QRegularExpression widgetPattern(ICDMessage* message, ICDGenericMessageField* field)
{
    return QRegularExpression("^" + literal(message->getAbstractObjectName()) +
                              literal(field->getUiIdentifierName()) +
                              QString::fromLatin1(QICDFormWriter::FIELD_TAG) + ".*");
}

// Unit labels: the field's identifier followed by "_unit", anywhere.
QRegularExpression unitPattern(ICDGenericMessageField* field)
{
    return QRegularExpression(".*" + literal(field->getUiIdentifierName()) + "_unit.*");
}

// Depth first through everything below `frame`, as the widget tree lists it.
std::vector<FieldRecord> findFieldInFrames(const QList<QWidget*>& frames, const QRegularExpression& widgets,
                                           const QRegularExpression& units)
{
    std::vector<FieldRecord> records;
    for (QWidget* frame : frames) {
        if (!frame)
            continue;
        FieldRecord record{frame, {}, {}};
        for (QWidget* child : frame->findChildren<QWidget*>()) {
            const QString name = child->objectName();
            if (widgets.match(name).hasMatch())
                record.widgets.append(child);
            auto* label = qobject_cast<QLabel*>(child);
            if (label && units.match(name).hasMatch())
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

    // Search every field first, then bind: the binders add no widgets, but
    // keeping the two steps apart makes the search see the form as loaded.
    std::vector<std::pair<ICDGenericMessageField*, std::vector<FieldRecord>>> found;
    for (unsigned int i = 0; i < _message->size(); ++i) {
        ICDGenericMessageField* field = _message->getMessageField(i);
        if (!field)
            continue;
        found.emplace_back(field, findFieldInFrames(frames, widgetPattern(_message, field), unitPattern(field)));
    }

    for (auto& [field, records] : found) {
        const QString unit = QString::fromStdString(field->getUnit());
        for (FieldRecord& record : records) {
            auto* binder = new QICDObjectMessageField(field, record.frame);
            binder->message = _message;
            binder->setUiList(record.widgets);
            binder->connectUi();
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
