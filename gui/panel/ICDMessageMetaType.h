#pragma once

// Message pointers travel in QVariants: the data of the panel's aperiodic
// message actions and the "Message" property of its send button.

#include <QMetaType>

class ICDMessage;

Q_DECLARE_METATYPE(ICDMessage*)

// Registers the pointer type under the name "ICDMessage*", so that it can
// also be named in queued connections and property lookups. Idempotent.
inline int registerICDMessageMetaType()
{
    return qRegisterMetaType<ICDMessage*>("ICDMessage*");
}
