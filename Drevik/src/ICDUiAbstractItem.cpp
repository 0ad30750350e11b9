#include "ICDUiAbstractItem.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
// _slot_state while a walk holds the slot; the low bits count the entries of
// the slot's copy already called.
constexpr std::uint64_t kSlotHeld = std::uint64_t{1} << 63;
// A slot walk gives the slot back without a full fence, so it may miss a
// thread that has just begun to wait for its last call and not wake it:
// waiting threads look at the slot again this often.
constexpr std::chrono::milliseconds kSlotRecheck{1};
}  // namespace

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

// Holds the walk slot for one walk: claims it if it is free, and gives it
// back on every way out (a consumer may throw), waking unregistering threads.
class ICDUiAbstractItem::SlotClaim {
public:
    explicit SlotClaim(ICDUiAbstractItem& item) : _item(item) {
        std::uint64_t free = 0;
        // A full fence: the version read after it sees every change made by
        // a thread that found the slot free.
        _held = _item._slot_state.compare_exchange_strong(free, kSlotHeld);
        if (_held) _item._slot_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~SlotClaim() { release(); }
    SlotClaim(const SlotClaim&) = delete;
    SlotClaim& operator=(const SlotClaim&) = delete;

    bool held() const { return _held; }
    void release() {
        if (!_held) return;
        _held = false;
        // Cleared before the slot is free, so that a thread that held it
        // before never mistakes a later holder for itself.
        _item._slot_thread.store(std::thread::id(), std::memory_order_relaxed);
        _item._slot_state.store(0, std::memory_order_release);
        if (_item._ui_unregister_waiters.load(std::memory_order_relaxed) != 0) _item.wakeUnregisterWaiters();
    }

private:
    ICDUiAbstractItem& _item;
    bool _held;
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
        _ui_stamps.push_back(_ui_next_stamp++);
        _ui_version.fetch_add(1);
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
    _ui_stamps.erase(_ui_stamps.begin() + position);
    // A full fence before the slot is looked at (isCalledElsewhere): either
    // the slot's walk sees the new version before it calls the object, or
    // this thread sees that the walk may still call it.
    _ui_version.fetch_add(1);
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
    _ui_unregister_waiters.fetch_add(1);
    while (!_ui_call_done.wait_for(lock, kSlotRecheck, [&] { return !isCalledElsewhere(object); })) {
    }
    _ui_unregister_waiters.fetch_sub(1);
}

ICDUiObject::EventInterest ICDUiAbstractItem::getUiObjectsInterest() {
    std::lock_guard<std::mutex> lock(_ui_lock);
    EventInterest interest = 0;
    for (std::size_t i = 0; i < _ui_objects.size(); ++i)
        if (ICDUiObject* object = _ui_objects.getItem(static_cast<unsigned int>(i)))
            interest |= object->getEventInterest();
    return interest;
}

void ICDUiAbstractItem::noteShownChange() { markShown(kShownSelf); }

void ICDUiAbstractItem::childShownChange(ICDUiAbstractItem*) { markShown(kShownBelow); }

// Read-modify-write in both directions: a mark either reaches a refresh that
// takes the marks after it, or finds the item unmarked and climbs again.
void ICDUiAbstractItem::markShown(std::uint8_t mark) {
    if (_shown_marks.fetch_or(mark) != 0) return;  // climbed already, not taken since
    if (auto* parent = dynamic_cast<ICDUiAbstractItem*>(getParentItem())) parent->childShownChange(this);
}

std::uint8_t ICDUiAbstractItem::takeShownMarks() {
    // Unmarked: nothing to take, and no write to the item's line.
    if (_shown_marks.load(std::memory_order_acquire) == 0) return 0;
    return _shown_marks.exchange(0);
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
    if (walkThroughSlot(event, sequence)) return;
    walkLocked(event, sequence, 0);
}

bool ICDUiAbstractItem::walkThroughSlot(unsigned int event, unsigned long sequence) {
    SlotClaim claim(*this);
    if (!claim.held()) return false;
    std::uint64_t version = _ui_version.load();
    if (version != _slot_version) {
        std::lock_guard<std::mutex> lock(_ui_lock);
        _slot_objects.clear();
        for (std::size_t i = 0; i < _ui_objects.size(); ++i)
            _slot_objects.push_back(_ui_objects.getItem(static_cast<unsigned int>(i)));
        _slot_stamps = _ui_stamps;
        version = _ui_version.load();  // changes only under the lock
        _slot_version = version;
    }
    std::uint64_t reached = 0;  // stamp of the last entry called
    const std::size_t count = _slot_objects.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The version is read after the position is published (the claim
        // published 0), both fenced: an unregistering thread that still
        // finds an earlier position knows this check will see its change.
        if (_ui_version.load() != version) {
            // The list changed: its remaining objects are those registered
            // after the last one reached, as the locked walk finds them.
            claim.release();
            walkLocked(event, sequence, reached);
            return true;
        }
        if (ICDUiObject* object = _slot_objects[i]) object->consumeICDEvent(event, sequence);
        reached = _slot_stamps[i];
        if (i + 1 == count) break;  // giving the slot back says as much
        _slot_state.store(kSlotHeld | (i + 1));
        if (_ui_unregister_waiters.load() != 0) wakeUnregisterWaiters();
    }
    claim.release();
    // Objects registered during the walk are reached in the same walk.
    if (_ui_version.load() != version) walkLocked(event, sequence, reached);
    return true;
}

void ICDUiAbstractItem::walkLocked(unsigned int event, unsigned long sequence, std::uint64_t afterStamp) {
    Walk walk;
    std::unique_lock<std::mutex> lock(_ui_lock);
    walk.next = static_cast<unsigned int>(std::upper_bound(_ui_stamps.begin(), _ui_stamps.end(), afterStamp) -
                                          _ui_stamps.begin());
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
            if (_ui_unregister_waiters.load() != 0) _ui_call_done.notify_all();
            throw;
        }
        lock.lock();
        walk.current = nullptr;
        if (_ui_unregister_waiters.load() != 0) _ui_call_done.notify_all();
    }
}

void ICDUiAbstractItem::wakeUnregisterWaiters() {
    std::lock_guard<std::mutex> lock(_ui_lock);
    _ui_call_done.notify_all();
}

bool ICDUiAbstractItem::isCalledElsewhere(const ICDUiObject* object) const {
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(_ui_walks.begin(), _ui_walks.end(),
                       [&](const Walk* walk) { return walk->current == object && walk->thread != self; }) ||
           slotMayCall(object);
}

// Under the lock, after the version moved: whether the slot's walk, on
// another thread, is calling the object or may call it without seeing the
// change. An entry before the published position has been called already;
// one after it is called only after a fenced check of the version.
bool ICDUiAbstractItem::slotMayCall(const ICDUiObject* object) const {
    const std::uint64_t state = _slot_state.load();
    if (state == 0) return false;
    // This thread's own walk is up its stack: waiting for it would never end.
    if (_slot_thread.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
    const auto found = std::find(_slot_objects.begin(), _slot_objects.end(), object);
    return found != _slot_objects.end() &&
           static_cast<std::uint64_t>(found - _slot_objects.begin()) == (state & ~kSlotHeld);
}
