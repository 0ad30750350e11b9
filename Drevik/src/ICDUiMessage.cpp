/*
 * Message item that, when built as a request, refuses field-change and send events before the base
 * classes handle them.
 */
#include "ICDUiMessage.h"

#include "ICDEvents.h"

ICDUiMessage::ICDUiMessage(bool isRequest) : _is_request(isRequest) {}

bool ICDUiMessage::consumeICDEvent(unsigned int event, unsigned long sequence) {
    if (refusedByRequestType(event)) return false;
    return ICDUiAbstractItem::consumeICDEvent(event, sequence);
}

// Applies the same refusal, then goes straight to ICDUiAbstractObject, bypassing
// ICDUiAbstractItem's handling.
bool ICDUiMessage::takeWithoutUiObjects(unsigned int event, unsigned long sequence) {
    if (refusedByRequestType(event)) return false;
    return ICDUiAbstractObject::consumeICDEvent(event, sequence);
}

bool ICDUiMessage::refusedByRequestType(unsigned int event) const {
    return _is_request && (event == ICD_EVENT_ONFIELDCHANGED || event == ICD_EVENT_SENDMESSAGES);
}
