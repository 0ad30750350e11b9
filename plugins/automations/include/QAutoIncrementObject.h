#pragma once

#include "QAutomationObject.h"

class ICDUiEnhancedAutoIncrementObject;
class QDoubleSpinBox;
class QSpinBox;

// The ramp automation of one numeric field of a transmit message: start,
// stop, step and clock cycles per step. Executing it (when enabled) makes a
// ramp engine from the accepted values; stopping it deletes the engine.
class QAutoIncrementObject : public QAutomationObject {
    Q_OBJECT

public:
    QAutoIncrementObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent);
    ~QAutoIncrementObject() override;

    QString name() const override;
    // Spin boxes: the cycles box's text; the double boxes' values in the
    // fewest digits that read back exactly, "." as point and no grouping.
    // Others: empty.
    QString valueof(QWidget* widget) override;
    // The value is set even when the text does not read (it is then 0); the
    // answer is whether it read.
    bool setValueof(QWidget* widget, QString value) override;
    // A start or stop beyond the field's bounds, and the value a ramp that
    // runs through the top or the bottom of the field's range wraps to,
    // when that lies beyond them; and a negative clock count.
    QStringList valuesBeyondTarget() override;

    ICDUiEnhancedAutoIncrementObject* engine() const { return _engine; }
    QDoubleSpinBox* startBox() const { return _start_box; }
    QDoubleSpinBox* stopBox() const { return _stop_box; }
    QDoubleSpinBox* stepBox() const { return _step_box; }
    QSpinBox* cyclesBox() const { return _cycles_box; }

public slots:
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;

private:
    bool readStep(const QString& text, double* value) const;
    QDoubleSpinBox* addDoubleBox(const QString& label, double min, double max, double value, double step);

    ICDUiEnhancedAutoIncrementObject* _engine = nullptr;
    int _cycles = 1;
    double _start = 0;
    double _stop = 0;
    double _step = 0;
    QDoubleSpinBox* _start_box = nullptr;
    QDoubleSpinBox* _stop_box = nullptr;
    QDoubleSpinBox* _step_box = nullptr;
    QSpinBox* _cycles_box = nullptr;
};
