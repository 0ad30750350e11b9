#ifndef FENCEOWNER_H
#define FENCEOWNER_H

// The interface item's part in the commit handshake, without Qt: a UI object
// that hands every fence it takes to its handshake.

#include "ICDEvents.h"
#include "ICDUiObject.h"
#include "KxCommitHandshake.h"

class FenceOwner : public ICDUiObject {
public:
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        if (event == ICD_EVENT_COMMITSYNC) handshake.onFence();
        return true;
    }
    KxCommitHandshake handshake;
};

#endif  // FENCEOWNER_H
