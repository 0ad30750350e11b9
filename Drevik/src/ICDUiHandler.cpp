#include "ICDUiHandler.h"

ICDUiHandler::ICDUiHandler() = default;

ICDUiHandler::~ICDUiHandler() {
    // Before the item part is destroyed. A derived handler has already done
    // this in its own destructor; then it finds the thread ended.
    stopDispatcher();
}

void ICDUiHandler::raiseICDEvent(unsigned int event) { pushICDEvent(event); }

void ICDUiHandler::processICDEvent(unsigned int event) {
    const unsigned long sequence = dispatchICDEvent(event);
    consumeICDEvent(event, sequence);
}
