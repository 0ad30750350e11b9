#ifndef ICDITEMRELEASE_H
#define ICDITEMRELEASE_H

#include <memory>

class Drevik;
class ICDMessage;

// A handler owns none of its messages and a message none of its fields:
// whoever built them (through a factory) releases them. These do it in the
// one safe order.

// Deletes the message, then every field it held. Null does nothing.
void icd_delete_message_and_fields(ICDMessage* message);

// Destroys the handler first (its dispatcher stops before anything it
// delivers to goes), then every message it held and their fields.
void icd_delete_handler_and_items(std::unique_ptr<Drevik> handler);

#endif  // ICDITEMRELEASE_H
