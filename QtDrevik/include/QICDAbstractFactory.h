#ifndef QICDABSTRACTFACTORY_H
#define QICDABSTRACTFACTORY_H

#include "ICDKindFactory.h"
#include "QICDBooleanMessageField.h"
#include "QICDEnumMessageField.h"
#include "QICDMessage.h"
#include "QICDNumericMessageField.h"
#include "QICDStringMessageField.h"

// The factory the main program hands to the description reader: every
// message and field it makes is the Qt-aware kind (QICDMessage,
// QICDEnumMessageField, QICDBooleanMessageField, QICDStringMessageField,
// QICDNumericMessageField<T>), built from exactly the arguments given. It
// holds no state, checks nothing and never returns null.
class QICDAbstractFactory
    : public ICDKindFactory<QICDMessage, QICDEnumMessageField, QICDBooleanMessageField,
                            QICDStringMessageField, QICDNumericMessageField> {
};

#endif  // QICDABSTRACTFACTORY_H
