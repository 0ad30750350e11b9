#pragma once

#include "QAutomationObject.h"

class ICDUiBuzzerObject;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The buzzer automation of a field: a Python expression over the field's
// value `val`, evaluated at each transmit cycle (writable field) or
// reception (read-only field), at every one ("on level") or when the value
// changed ("on front"); when it gives True the field's widgets take a style
// sheet while a beep sounds.
class QBuzzerObject : public QAutomationObject {
    Q_OBJECT

public:
    QBuzzerObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent);
    ~QBuzzerObject() override;

    QString name() const override;
    QString valueof(QWidget* widget) override;
    bool setValueof(QWidget* widget, QString value) override;

    ICDUiBuzzerObject* engine() const { return _engine; }
    unsigned int watchedEvent() const { return _watched_event; }
    QPlainTextEdit* expressionBox() const { return _expression_box; }
    QLineEdit* styleSheetBox() const { return _style_sheet_box; }
    QSpinBox* frequencyBox() const { return _frequency_box; }
    QSpinBox* durationBox() const { return _duration_box; }
    QComboBox* triggerBox() const { return _trigger_box; }

public slots:
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;

private:
    QSpinBox* addSpinBox(const QString& label, int maximum);

    ICDUiBuzzerObject* _engine = nullptr;
    int _frequency = 0;
    int _duration = 0;
    int _trigger = 1;
    unsigned int _watched_event;
    QString _expression;
    QString _style_sheet;
    QLineEdit* _style_sheet_box = nullptr;
    QPlainTextEdit* _expression_box = nullptr;
    QSpinBox* _frequency_box = nullptr;
    QSpinBox* _duration_box = nullptr;
    QComboBox* _trigger_box = nullptr;
};
