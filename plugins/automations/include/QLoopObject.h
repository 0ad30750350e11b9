#pragma once

#include "QAutomationObject.h"

class ICDUiLoopObject;
class QSpinBox;

// The loop automation of an aperiodic message: it is sent every given number
// of clock cycles. Executing it (when enabled) makes a loop engine from the
// accepted cycles; stopping it deletes the engine.
class QLoopObject : public QAutomationObject {
    Q_OBJECT

public:
    QLoopObject(ICDMessage* message, QWidget* parent);
    ~QLoopObject() override;

    QString name() const override;
    QString valueof(QWidget* widget) override;
    bool setValueof(QWidget* widget, QString value) override;
    // A negative clock count, and one whose period (in clock periods of the
    // message's handler) is longer than a message's period holds.
    QStringList valuesBeyondTarget() override;

    ICDUiLoopObject* engine() const { return _engine; }
    QSpinBox* cyclesBox() const { return _cycles_box; }

public slots:
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;

private:
    ICDUiLoopObject* _engine = nullptr;
    int _cycles = 1;
    QSpinBox* _cycles_box = nullptr;
};
