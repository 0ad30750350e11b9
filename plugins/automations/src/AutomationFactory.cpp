/*
 * Keeps the producers by kind name and, for each message and field, the names of the unique
 * automations in use. Producers enter themselves through insertProducer; make then builds by name
 * and books what is unique, availlables leaves out what is booked, and remove takes the booking
 * back.
 */
#include "AutomationFactory.h"

#include <QStringList>

#include <iostream>

#include "AutomationProducer.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QAutomationObject.h"

// A constant initial value, so it is in place before any producer's constructor runs, whichever
// source file that producer is in.
AutomationFactory* AutomationFactory::_instance = nullptr;

AutomationFactory* AutomationFactory::getInstance()
{
    // First called while the library loads, by the first producer.
    if (_instance == nullptr)
        _instance = new AutomationFactory();
    return _instance;
}

QString AutomationFactory::_key(ICDMessage* message, QString field)
{
    // Field "speed" of a message at 0x7f00 gives "speed@0000000000007f00"; an empty field, for the
    // whole message, gives "@0000000000007f00".
    const auto address = static_cast<quint64>(reinterpret_cast<quintptr>(message));
    return QString("%1@%2").arg(field).arg(address, 16, 16, QChar('0'));
}

QList<QString> AutomationFactory::availlables(ICDMessage* message, QString field)
{
    const QList<QString> applied = _applied.value(_key(message, field));
    bool engineApplied = false;
    // One engine kind in use rules out all engine kinds for this target, while a decorator rules
    // out only itself.
    for (AutomationProducer* producer : _producers)
        if (!producer->isDecorator() && applied.contains(producer->_name))
            engineApplied = true;

    QList<QString> offer;
    if (!engineApplied)
        for (AutomationProducer* producer : _producers)
            if (!producer->isDecorator() && producer->isValid(message, field))
                offer.append(producer->_name);
    for (AutomationProducer* producer : _producers)
        if (producer->isDecorator() && !applied.contains(producer->_name) && producer->isValid(message, field))
            offer.append(producer->_name);

    std::cout << "AutomationFactory::availlables " << QStringList(offer).join(",").toStdString() << std::endl;
    return offer;
}

QAutomationObject* AutomationFactory::make(QString type, Drevik* handler, ICDMessage* message, QString field,
                                           QWidget* parent)
{
    QAutomationObject* automation = nullptr;
    if (AutomationProducer* producer = _producers.value(type, nullptr)) {
        // Stays null for an empty field, which is how a producer is asked for an automation of the
        // whole message.
        ICDGenericMessageField* target = nullptr;
        if (message != nullptr && !field.isEmpty())
            target = message->findMessageField(field.toUtf8().toStdString());
        automation = producer->make_new(handler, message, target, parent);
    }
    std::cout << "AutomationFactory::make " << type.toStdString() << " -> " << static_cast<void*>(automation)
              << std::endl;
    // Booked under the automation's name(), but availlables compares producer names: the two must
    // be equal for a kind in use to be left out.
    if (automation != nullptr && automation->isUnique())
        _applied[_key(message, field)].append(automation->name());
    return automation;
}

bool AutomationFactory::remove(ICDMessage* message, QString field, QAutomationObject* automation)
{
    if (automation == nullptr)
        return false;
    // True only if the name was booked, so false for an automation that is not unique. The
    // automation itself is not deleted.
    return _applied[_key(message, field)].removeAll(automation->name()) > 0;
}

void AutomationFactory::insertProducer(AutomationProducer* producer)
{
    if (producer == nullptr)
        return;
    // The first producer of a name stays; a later one is dropped with a warning.
    if (_producers.contains(producer->_name)) {
        std::cerr << "WARNING: AutomationFactory already contains a producer named "
                  << producer->_name.toStdString() << std::endl;
        return;
    }
    _producers.insert(producer->_name, producer);
}
