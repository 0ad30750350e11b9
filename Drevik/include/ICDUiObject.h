#ifndef ICDUIOBJECT_H
#define ICDUIOBJECT_H

#include <atomic>

#include "ICDUiAbstractObject.h"

// Base class of every UI object of every subsystem, and of the items of the
// event tree. The parent item is the item this object raises its events to
// (for a field its message, for a message its handler); it is not owned.
class ICDUiObject : public ICDUiAbstractObject {
public:
    ICDUiObject();
    virtual bool connectUi();  // here: false

    // The parent is set and cleared on one thread while other threads raise
    // events through it, hence the atomic pointer.
    void setParentItem(ICDUiAbstractObject* parent);
    ICDUiAbstractObject* getParentItem() const;

private:
    std::atomic<ICDUiAbstractObject*> _parent_item{nullptr};
};

#endif  // ICDUIOBJECT_H
