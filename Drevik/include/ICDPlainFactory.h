#ifndef ICDPLAINFACTORY_H
#define ICDPLAINFACTORY_H

#include "ICDBooleanMessageField.h"
#include "ICDEnumMessageField.h"
#include "ICDKindFactory.h"
#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "ICDStringMessageField.h"

// The factory of the core's own field kinds, without any widget toolkit:
// plain messages, enumerated, boolean and string fields, and the numeric
// field of each value type. Tools and tests read interface descriptions with
// it where no form is involved.
class ICDPlainFactory : public ICDKindFactory<ICDMessage, ICDEnumMessageField, ICDBooleanMessageField,
                                              ICDStringMessageField, ICDNumericMessageField> {
};

#endif  // ICDPLAINFACTORY_H
