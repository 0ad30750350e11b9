#pragma once

#include <QString>

class Drevik;
class ICDGenericMessageField;
class ICDMessage;
class QAutomationObject;
class QWidget;

// Makes the automations of one kind. Each kind has one static instance,
// which registers itself by its kind name with the factory while the
// library loads.
class AutomationProducer {
public:
    explicit AutomationProducer(QString name);
    virtual ~AutomationProducer();

    // True for a kind that adds or changes widgets or derived fields beside
    // any engine; false for a kind that drives values (one per target).
    virtual bool isDecorator() = 0;
    // The kind may be applied to the message (empty field name) or to the
    // field of that name in it.
    virtual bool isValid(ICDMessage* message, QString field) = 0;
    // A new automation of the kind (the caller owns it), or null when the
    // kind does not apply; `field` is null for a message automation.
    virtual QAutomationObject* make_new(Drevik* handler, ICDMessage* message, ICDGenericMessageField* field,
                                        QWidget* parent) = 0;

    QString _name;
};
