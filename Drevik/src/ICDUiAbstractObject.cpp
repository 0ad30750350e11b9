/*
 * Supplies the base behaviour of UI objects: a filter against repeated events, and defaults that
 * do nothing or refuse. _consumed holds the last accepted sequence of each event, and an override
 * goes on with its own work only when consumeICDEvent() returns true.
 */
#include "ICDUiAbstractObject.h"

#include <iostream>

ICDUiAbstractObject::ICDUiAbstractObject() = default;

ICDUiAbstractObject::~ICDUiAbstractObject() = default;

bool ICDUiAbstractObject::consumeICDEvent(unsigned int event, unsigned long sequence) {
    ICDConsumedTable::Entry* entry = _consumed.find(event);
    if (entry == nullptr) {
        _consumed.add(event, sequence);
        return true;
    }
    // Equal numbers are refused too: after 7, both 7 and 5 return false, while 8 passes and
    // replaces it.
    if (entry->second >= sequence) {
        // Built as one string (locale-free numbers) so that lines written by
        // several dispatcher threads do not interleave.
        std::cout << std::to_string(event) + " already consumed... (" + std::to_string(entry->second) +
                         " > " + std::to_string(sequence) + ")\n"
                  << std::flush;
        return false;
    }
    entry->second = sequence;
    return true;
}

void ICDUiAbstractObject::raiseICDEvent(unsigned int) {}

bool ICDUiAbstractObject::setPreferredUiRapresentation(std::string) { return false; }

int ICDUiAbstractObject::getPreferredUiRapresentation() { return _preferred_ui_representation; }

std::string ICDUiAbstractObject::getAbstractObjectName() const { return _abstract_object_name; }
