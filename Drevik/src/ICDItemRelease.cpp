/*
 * Deletes an item tree from the top down: handler, then messages, then each message's fields.
 */
#include "ICDItemRelease.h"

#include <vector>

#include "Drevik.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"

void icd_delete_message_and_fields(ICDMessage* message) {
    if (message == nullptr) return;
    // Copied out first, because a deleted message can no longer be asked for its fields.
    std::vector<ICDGenericMessageField*> fields;
    for (std::size_t i = 0; i < message->size(); ++i)
        fields.push_back(message->getMessageField(static_cast<unsigned int>(i)));
    delete message;
    for (ICDGenericMessageField* field : fields) delete field;
}

void icd_delete_handler_and_items(std::unique_ptr<Drevik> handler) {
    if (!handler) return;
    std::vector<ICDMessage*> messages;
    for (std::size_t i = 0; i < handler->size(); ++i)
        messages.push_back(handler->getMessage(static_cast<unsigned int>(i)));
    // The handler goes while its messages still exist; from here on the copied list is the way to
    // reach them.
    handler.reset();
    for (ICDMessage* message : messages) icd_delete_message_and_fields(message);
}
