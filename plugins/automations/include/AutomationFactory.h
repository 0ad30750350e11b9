#pragma once

#include <QList>
#include <QMap>
#include <QString>

class AutomationProducer;
class Drevik;
class ICDMessage;
class QAutomationObject;
class QWidget;

// The one factory of automations: producers by kind name, and for each
// message or field the kinds applied to it.
//
// Rule of the offer: a message or field carries at most one engine kind;
// decorator kinds may be added beside it, each once unless the kind allows
// repeats (a repeatable kind is never recorded, so it stays on offer).
//
// Producers register while the library loads; every other call runs on the
// GUI thread. Never destroyed.
class AutomationFactory {
public:
    static AutomationFactory* getInstance();

    // "<field>@<message address in 16 lower-case hex digits>".
    static QString _key(ICDMessage* message, QString field);

    // The kinds that may be offered: valid engine kinds (when none is applied
    // yet) in kind-name order, then valid decorators not yet applied.
    QList<QString> availlables(ICDMessage* message, QString field);
    // Makes an automation of the kind and records it; null when no producer
    // has that name or it declines. The caller owns the result.
    QAutomationObject* make(QString type, Drevik* handler, ICDMessage* message, QString field, QWidget* parent);
    // Forgets that the automation's kind is applied there; true when it was.
    bool remove(ICDMessage* message, QString field, QAutomationObject* automation);
    // Registers a producer under its name; a second one of a name is refused.
    void insertProducer(AutomationProducer* producer);

private:
    AutomationFactory() = default;

    static AutomationFactory* _instance;
    QMap<QString, AutomationProducer*> _producers;
    QMap<QString, QList<QString>> _applied;
};
