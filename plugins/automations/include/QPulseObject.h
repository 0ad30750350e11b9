#pragma once

#include "QAutomationObject.h"

class ICDUiPulseObject;
class QComboBox;
class QSpinBox;

// The pulse automation of a boolean or integer field of a transmit message:
// a committed value other than the steady one is followed, after the given
// number of clock cycles, by the steady value. The steady value is chosen
// by name for an enumeration, as a number otherwise.
class QPulseObject : public QAutomationObject {
    Q_OBJECT

public:
    QPulseObject(ICDMessage* message, ICDGenericMessageField* field, QWidget* parent);
    ~QPulseObject() override;

    QString name() const override;
    QString valueof(QWidget* widget) override;
    bool setValueof(QWidget* widget, QString value) override;
    // A steady number beyond the field's bounds (a pulse cannot put it
    // back; on a boolean field it is taken as true), and a clock count that
    // never ends a pulse (0 or less).
    QStringList valuesBeyondTarget() override;

    ICDUiPulseObject* engine() const { return _engine; }
    QComboBox* steadyList() const { return _steady_list; }
    QSpinBox* steadyNumber() const { return _steady_number; }
    QSpinBox* cyclesBox() const { return _cycles_box; }

public slots:
    void onRejected() override;
    void onAccepted() override;
    void onExecute() override;
    void onStop() override;

private:
    QString steadyText() const;

    ICDUiPulseObject* _engine = nullptr;
    int _cycles = 1;
    QString _steady;
    QComboBox* _steady_list = nullptr;
    QSpinBox* _steady_number = nullptr;
    QSpinBox* _cycles_box = nullptr;
};
