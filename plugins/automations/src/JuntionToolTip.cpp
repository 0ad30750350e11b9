/*
 * Shows the current values of a list of input fields as a widget's tooltip. Each committed change
 * the base class takes rebuilds the whole text and queues it to the GUI thread.
 */
#include "JuntionToolTip.h"

#include <QCoreApplication>
#include <QWidget>

#include <string>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"

JuntionToolTip::JuntionToolTip(QWidget* widget, QList<ICDGenericMessageField*> inputs)
    : _widget(widget), _inputs(std::move(inputs))
{
}

JuntionToolTip::~JuntionToolTip() = default;

QString JuntionToolTip::textOf(const QList<ICDGenericMessageField*>& inputs)
{
    // Inputs a and b holding 1 and 2 give "a = 1" and "b = 2", each ended by a newline, the last
    // too; no inputs give an empty text.
    std::string text;
    for (ICDGenericMessageField* input : inputs)
        text += input->getName() + " = " + input->get() + "\n";
    return QString::fromUtf8(text.c_str(), static_cast<int>(text.size()));
}

bool JuntionToolTip::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    const bool taken = ICDUiAbstractObject::consumeICDEvent(event, sequence);
    if (!taken || event != ICD_EVENT_ONCHANGESCOMMITTED)
        return taken;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return taken;
    // A copy of the guard: it is only read, on the GUI thread, where the
    // widget lives and dies.
    const QPointer<QWidget> target = _widget;
    // Read here, before queuing, so the queued call carries finished text and touches no field.
    const QString text = textOf(_inputs);
    QMetaObject::invokeMethod(
        application,
        [target, text] {
            if (!target.isNull())
                target->setToolTip(text);
        },
        Qt::QueuedConnection);
    return taken;
}
