#include "ICDUiMessage.h"

#include "ICDEvents.h"

ICDUiMessage::ICDUiMessage(bool isRequest) : _is_request(isRequest) {}

bool ICDUiMessage::consumeICDEvent(unsigned int event, unsigned long sequence) {
    if (_is_request && (event == ICD_EVENT_ONFIELDCHANGED || event == ICD_EVENT_SENDMESSAGES)) return false;
    return ICDUiAbstractItem::consumeICDEvent(event, sequence);
}
