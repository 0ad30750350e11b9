#pragma once

#include <QMetaType>

#include "ICDMessage.h"
#include "QAutomationObject.h"

class Drevik;
class ICDUiTriggerObject;
class QComboBox;

// Message pointers travel in the message box's item data.
Q_DECLARE_METATYPE(ICDMessage*)

// The trigger automation of a whole message, the source: each send (or
// reception, for a request-type source) of it serves the target, another
// message of the same handler chosen in the message box.
class QTriggerObject : public QAutomationObject {
    Q_OBJECT

public:
    QTriggerObject(Drevik* handler, ICDMessage* message, QWidget* parent);
    ~QTriggerObject() override;

    QString name() const override;
    QString valueof(QWidget* widget) override;
    bool setValueof(QWidget* widget, QString value) override;

    ICDUiTriggerObject* engine() const { return _engine; }
    QComboBox* messageBox() const { return _message_box; }
    ICDMessage* acceptedTarget() const { return _target; }

public slots:
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;

private:
    ICDUiTriggerObject* _engine = nullptr;
    QComboBox* _message_box = nullptr;
    ICDMessage* _target = nullptr;
};
