#pragma once

#include <QList>
#include <QObject>

#include "ICDUiObject.h"

class ICDMessage;
class QWidget;

// Binds one message to the frames that show it in a loaded form.
//
// The handler binder hands it the message's frames and calls connectUi,
// which finds each field's widgets and unit labels in those frames by the
// form's naming scheme, makes one field binder per field and frame (a Qt
// child of the frame) and writes the field's unit into its unit labels.
// While the binder lives, the frames of a transmit message are enabled at
// bus start and disabled at bus stop; frames of a request-type message keep
// the state the form gave them.
//
// Threads. Construction, connectUi and destruction run on the GUI thread.
// consumeICDEvent runs on the handler's dispatcher thread and only queues the
// change of the frames' enabled state to the GUI thread, where the binder
// lives; a frame destroyed in the meantime has left the frame list.
class QICDObjectMessage : public QObject, public ICDUiObject {
    Q_OBJECT

public:
    // Registers on the message when there is one.
    QICDObjectMessage(ICDMessage* message, QObject* parent);
    // Unregisters from the message; the frames and field binders stay.
    ~QICDObjectMessage() override;

    ICDMessage* getMessage() const { return _message; }

    // Binds every field to its widgets in the frames; false only without a
    // message.
    virtual bool connectUi() override;
    // Bus started / stopped: enables / disables the frames of a transmit
    // message. A request-type message takes every event without recording it.
    virtual bool consumeICDEvent(unsigned int event, unsigned long seq) override;
    // The frames as the bus being started / stopped leaves them, at once:
    // what consumeICDEvent has done once its queued change runs. GUI thread.
    void showBusState(bool started);

    // The message's frames in the loaded form, in the order the handler
    // binder found them; set before connectUi. GUI thread only.
    QList<QWidget*> frames;

private:
    void setFramesEnabled(bool enabled);
    void forgetFrameWhenDestroyed(QWidget* frame);

    ICDMessage* _message;
};
