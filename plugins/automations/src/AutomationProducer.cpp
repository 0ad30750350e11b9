/*
 * A producer enters itself in the factory under its name when constructed.
 */
#include "AutomationProducer.h"

#include "AutomationFactory.h"

AutomationProducer::AutomationProducer(QString name) : _name(std::move(name))
{
    // The derived part does not exist yet, so only _name may be used.
    AutomationFactory::getInstance()->insertProducer(this);
}

AutomationProducer::~AutomationProducer() = default;
