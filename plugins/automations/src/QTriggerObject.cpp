/*
 * Lets the user pick another message whose event makes this one be sent or updated. Each entry of
 * the box shows a message's name and carries its pointer as data. The name is used to save, load
 * and restore a choice, while the pointer, once accepted into _target, is what the engine gets.
 */
#include "QTriggerObject.h"

#include <QComboBox>
#include <QStringList>

#include "Drevik.h"
#include "ICDMessage.h"
#include "ICDUiTriggerObject.h"

QTriggerObject::QTriggerObject(Drevik* handler, ICDMessage* message, QWidget* parent)
    : QAutomationObject(message, nullptr, parent)
{
    qRegisterMetaType<ICDMessage*>("ICDMessage*");
    setHelpText(QStringList{"It returns an automation ( a trigger ) capable of send or update a message (msg_A) "
                            "when an event connected to another message (msg_B) occours.",
                            "The event that generates the trigger shall be 'on send' if msg_B is of type TX "
                            "while shall be 'on receive' if of type RX"}
                    .join("\n"));
    _message_box = new QComboBox(this);
    for (std::size_t i = 0; handler != nullptr && i < handler->size(); ++i) {
        ICDMessage* other = handler->getMessage(static_cast<unsigned int>(i));
        // Empty slots are passed over, and a message is not offered as its own trigger.
        if (other == nullptr || other == message)
            continue;
        _message_box->addItem(QString::fromStdString(other->getName()), QVariant::fromValue(other));
    }
    // Comes before the early return so that _target is set in both cases: to the first message
    // listed, which the box has already made current, or to null when there is none.
    onAccepted();
    // Without another message there is nothing to choose: no attribute.
    if (_message_box->count() == 0)
        return;
    _message_box->setCurrentIndex(0);
    connect(_message_box, &QComboBox::currentTextChanged, this, &QAutomationObject::onValueChanged);
    _attributes.append({"Trigger Message", _message_box});
    updateUi();
}

QTriggerObject::~QTriggerObject() { onStop(); }

QString QTriggerObject::name() const { return "Trigger"; }

QString QTriggerObject::valueof(QWidget* widget)
{
    return widget != nullptr && widget == _message_box ? _message_box->currentText() : QString();
}

bool QTriggerObject::setValueof(QWidget* widget, QString value)
{
    if (widget == nullptr || widget != _message_box)
        return false;
    // Searches the shown names, not the stored pointers, for a full match including case. If two
    // messages share a name, the first one listed is chosen.
    const int index = _message_box->findData(value, Qt::DisplayRole, Qt::MatchCaseSensitive);
    if (index < 0)
        return false;
    _message_box->setCurrentIndex(index);
    _changed = true;
    return true;
}

void QTriggerObject::onAccepted()
{
    // An empty box has no current entry and gives an invalid variant, which becomes a null target.
    const QVariant data = _message_box->currentData();
    _target = data.isValid() ? data.value<ICDMessage*>() : nullptr;
}

void QTriggerObject::onRejected()
{
    // Without an accepted target there is no name to look up, so the box stays as it is.
    if (_target == nullptr)
        return;
    const int index = _message_box->findData(QString::fromStdString(_target->getName()), Qt::DisplayRole,
                                             Qt::MatchCaseSensitive);
    if (index >= 0)
        _message_box->setCurrentIndex(index);
}

void QTriggerObject::onExecute()
{
    onStop();
    if (_enabled) {
        // Refreshes _target from the box before the engine receives it.
        onAccepted();
        _engine = new ICDUiTriggerObject(_message, _target);
    }
    _changed = false;
}

void QTriggerObject::onStop()
{
    delete _engine;
    _engine = nullptr;
}
