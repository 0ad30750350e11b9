#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include "ICDUiObject.h"

class ICDGenericMessageField;
class QWidget;

// Registered on a junction's joined field: after every commit round it
// shows, as the tool tip of the joined field's value widget, what each of
// the junction's input fields holds ("name = value", one line each).
//
// Threads. Events arrive on the handler's dispatcher thread, where the
// inputs are read; the text goes to the GUI thread by a queued call, which
// sets it only while the widget still exists.
class JuntionToolTip : public ICDUiObject {
public:
    JuntionToolTip(QWidget* widget, QList<ICDGenericMessageField*> inputs);
    // Releases the list only: unregistering is the owner's business.
    ~JuntionToolTip() override;

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    // The tool tip for the inputs' current values.
    static QString textOf(const QList<ICDGenericMessageField*>& inputs);

    QWidget* widget() const { return _widget; }

private:
    const QPointer<QWidget> _widget;
    const QList<ICDGenericMessageField*> _inputs;
};
