#include "ICDUiAbstractItem.h"

#include <algorithm>
#include <thread>

// One delivery walk over the registered list: the next position to read, the
// object being called (null between calls) and the thread that calls it.
// Lives on the walking thread's stack; the item sees it through _ui_walks.
struct ICDUiAbstractItem::Walk {
    std::thread::id thread = std::this_thread::get_id();
    unsigned int next = 0;
    const ICDUiObject* current = nullptr;
};

// Enters a walk in _ui_walks and takes it out again, also when a consumer
// throws. Expects the lock held on both ends.
class ICDUiAbstractItem::WalkRegistration {
public:
    WalkRegistration(ICDUiAbstractItem& item, Walk& walk) : _item(item), _walk(walk) {
        _item._ui_walks.push_back(&_walk);
    }
    ~WalkRegistration() {
        auto& walks = _item._ui_walks;
        walks.erase(std::find(walks.begin(), walks.end(), &_walk));
    }

private:
    ICDUiAbstractItem& _item;
    Walk& _walk;
};

std::atomic<std::uint64_t> ICDUiAbstractItem::s_shape_epoch{0};

ICDUiAbstractItem::ICDUiAbstractItem() = default;

ICDUiAbstractItem::~ICDUiAbstractItem() = default;

bool ICDUiAbstractItem::consumeICDEvent(unsigned int event, unsigned long sequence) {
    if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
    deliverToUiObjects(event, sequence);
    return true;
}

void ICDUiAbstractItem::raiseICDEvent(unsigned int event) {
    if (ICDUiAbstractObject* parent = getParentItem()) parent->raiseICDEvent(event);
}

void ICDUiAbstractItem::sendICDEvent(unsigned int event) { raiseICDEvent(event); }

std::string ICDUiAbstractItem::getDefaultUi() { return std::string(); }

void ICDUiAbstractItem::registerUiObject(ICDUiObject* object) {
    {
        std::lock_guard<std::mutex> lock(_ui_lock);
        if (_ui_objects.indexOf(object) >= 0) return;
        _ui_objects.addItem(object, false);
        _ui_count.store(static_cast<std::uint32_t>(_ui_objects.size()), std::memory_order_release);
    }
    shapeChanged();
}

bool ICDUiAbstractItem::keepsDeliveryOfItsBases() const {
    return _delivery_class != nullptr && typeid(*this) == *_delivery_class;
}

void ICDUiAbstractItem::unregisterUiObject(ICDUiObject* object) {
    std::unique_lock<std::mutex> lock(_ui_lock);
    const int position = _ui_objects.indexOf(object);
    if (position < 0) return;
    _ui_objects.removeItem(static_cast<unsigned int>(position));
    _ui_count.store(static_cast<std::uint32_t>(_ui_objects.size()), std::memory_order_release);
    shapeChanged();
    // Entries after the removed one moved up: walks already past it move
    // back one place, so that none of them skips an object.
    for (Walk* walk : _ui_walks) {
        if (static_cast<unsigned int>(position) < walk->next) --walk->next;
    }
    // The caller may destroy the object as soon as we return: wait out a call
    // to it in progress on another thread. A call on this very thread (the
    // object unregistering itself, or another consumer of the same delivery
    // doing it) is up the stack and must not be waited for.
    if (!isCalledElsewhere(object)) return;
    ++_ui_unregister_waiters;
    _ui_call_done.wait(lock, [&] { return !isCalledElsewhere(object); });
    --_ui_unregister_waiters;
}

ICDUiObject* ICDUiAbstractItem::getUiObject(std::size_t index) {
    std::lock_guard<std::mutex> lock(_ui_lock);
    return index < _ui_objects.size() ? _ui_objects.getItem(static_cast<unsigned int>(index)) : nullptr;
}

std::size_t ICDUiAbstractItem::getUiObjectCount() {
    std::lock_guard<std::mutex> lock(_ui_lock);
    return _ui_objects.size();
}

void ICDUiAbstractItem::deliverToUiObjects(unsigned int event, unsigned long sequence) {
    // Nothing registered: nothing to call, nothing to guard. An object
    // registered by this very thread is counted already.
    if (!hasUiObjects()) return;
    Walk walk;
    std::unique_lock<std::mutex> lock(_ui_lock);
    WalkRegistration registration(*this, walk);
    while (walk.next < _ui_objects.size()) {
        ICDUiObject* object = _ui_objects.getItem(walk.next++);
        if (object == nullptr) continue;  // a registered null is never called
        walk.current = object;
        lock.unlock();
        try {
            object->consumeICDEvent(event, sequence);
        } catch (...) {
            lock.lock();
            walk.current = nullptr;
            if (_ui_unregister_waiters != 0) _ui_call_done.notify_all();
            throw;
        }
        lock.lock();
        walk.current = nullptr;
        if (_ui_unregister_waiters != 0) _ui_call_done.notify_all();
    }
}

bool ICDUiAbstractItem::isCalledElsewhere(const ICDUiObject* object) const {
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(_ui_walks.begin(), _ui_walks.end(),
                       [&](const Walk* walk) { return walk->current == object && walk->thread != self; });
}
