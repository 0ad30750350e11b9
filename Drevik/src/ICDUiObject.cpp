#include "ICDUiObject.h"

ICDUiObject::ICDUiObject() = default;

bool ICDUiObject::connectUi() { return false; }

void ICDUiObject::setParentItem(ICDUiAbstractObject* parent) { _parent_item.store(parent); }

ICDUiAbstractObject* ICDUiObject::getParentItem() const { return _parent_item.load(); }
