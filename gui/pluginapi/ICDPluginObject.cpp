/*
 * Holds what a plug-in gives the host and ties the object's life to the handlers it listens to.
 * setDrevik records each new handler as it registers, and the destructor walks that record to
 * unregister, so a recorded handler must outlive this object. Actions are kept as plain pointers
 * and are not freed here.
 */
#include "ICDPluginObject.h"

#include <algorithm>
#include <utility>

#include "Drevik.h"

ICDPluginObject::ICDPluginObject(std::string name) : _name(std::move(name))
{
}

ICDPluginObject::~ICDPluginObject()
{
    for (Drevik* handler : _registered)
        handler->unregisterUiObject(this);
}

std::string ICDPluginObject::getVersion()
{
    return std::string();
}

std::string ICDPluginObject::getName() const
{
    return _name;
}

std::string ICDPluginObject::getFileName() const
{
    return _file_name;
}

void ICDPluginObject::setFileName(std::string file)
{
    _file_name = std::move(file);
}

void ICDPluginObject::addPluginAction(ICDPluginAction* action)
{
    if (action != nullptr) {
        _actions.push_back(action);
    }
}

unsigned int ICDPluginObject::getPluginActionSize() const
{
    return static_cast<unsigned int>(_actions.size());
}

ICDPluginAction* ICDPluginObject::getPluginAction(unsigned int i) const
{
    return i < _actions.size() ? _actions[i] : nullptr;
}

void ICDPluginObject::setDrevik(Drevik* handler)
{
    _handler = handler;
    // The current handler is already replaced at this point, so giving first, second and first
    // again ends with first as current but only two registrations.
    if (handler == nullptr || std::find(_registered.begin(), _registered.end(), handler) != _registered.end())
        return;
    _registered.push_back(handler);
    handler->registerUiObject(this);
}

Drevik* ICDPluginObject::getDrevik() const
{
    return _handler;
}

bool ICDPluginObject::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    // The lock covers just the base class call, so an override that calls this one does its own
    // work after the lock is released.
    std::lock_guard<std::mutex> lock(_consumedMutex);
    return ICDUiObject::consumeICDEvent(event, sequence);
}
