#include "ICDMessage.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDFailureReason.h"
#include "ICDFailureTally.h"
#include "ICDGenericMessageField.h"

namespace {

// How often a thread that removed a field looks again whether it is still
// being delivered to, in case the delivery ended without waking it.
constexpr std::chrono::milliseconds kRemoverRecheck{1};
// The clock period of a bus without a clock.
constexpr std::uint32_t kNoBusClock = 0x7fffffff;

// The bit after a field's last bit. Start and width are 32-bit values, so the
// sum is exact in 64 bits; the field's own 32-bit end bit wraps for a start
// such as 2^32 - 8 (an offset of -8) and would pass every check.
unsigned long long endBitOf(const ICDGenericMessageField* field)
{
    return field->getStart() + field->getLength();
}

// memcpy and memcmp take no null pointer, not even for zero bytes (the buffer
// of a zero-length message is null).
void copyBytes(unsigned char* to, const unsigned char* from, unsigned long long n)
{
    if (n != 0) std::memcpy(to, from, n);
}

bool sameBytes(const unsigned char* a, const unsigned char* b, unsigned long long n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// ": " and the reason a failure was given, when it was given one.
std::string withReason(const std::string& reason)
{
    return reason.empty() ? std::string() : ": " + reason;
}

// One sequentially consistent fence between taking the pending flags of
// fields and reading their values (see ICDMessage::encodePending).
void orderFlagClearsBeforeValueReads()
{
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic push
// ThreadSanitizer does not model fences; every value read after it is itself
// an atomic or taken under the field's own lock, so it reports nothing.
#pragma GCC diagnostic ignored "-Wtsan"
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic pop
#endif
}

// Marks the calling thread as the one inside a conversion of the message for
// its lifetime. Declared after the locks it goes with, so the mark is gone
// before they are released.
class ConvertingMark {
public:
    explicit ConvertingMark(std::atomic<std::thread::id>& owner) : _owner(owner)
    {
        _owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~ConvertingMark() { _owner.store(std::thread::id(), std::memory_order_relaxed); }
    ConvertingMark(const ConvertingMark&) = delete;
    ConvertingMark& operator=(const ConvertingMark&) = delete;

private:
    std::atomic<std::thread::id>& _owner;
};

}  // namespace

ICDMessage::ICDMessage(unsigned int id, std::string name, unsigned long long bits, bool periodic,
                       bool isRequest)
    : ICDNamedItem(name),
      ICDUiMessage(isRequest),
      ICDRawMessage(bits),
      _id(id),
      _periodic(periodic),
      _fields([](ICDGenericMessageField* field) { return field ? field->getName() : std::string(); })
{
    deliversLikeItsBases(typeid(ICDMessage));
}

ICDMessage::~ICDMessage() = default;

bool ICDMessage::setBitStream(_icd_endianness e, _icd_stream_format f)
{
    const bool whole = ICDRawMessage::setBitStream(e, f);
    // Exclusive: the fields' geometry changes under a decode otherwise.
    std::unique_lock<std::shared_mutex> guard(_fields_lock);
    for (std::size_t i = 0; i < _fields.size(); ++i)
        _fields.getItem(static_cast<unsigned int>(i))->setBitStream(e, f);
    return whole;
}

// ---------------------------------------------------------------- field table

// Under the exclusive table lock. Delivery copies the table when it next
// needs it; copying here would make reading a message quadratic in its
// number of fields.
void ICDMessage::tableChanged()
{
    _field_generation.fetch_add(1);
    shapeChanged();
}

bool ICDMessage::addMessageField(ICDGenericMessageField* field)
{
    if (field == nullptr)
        return false;
    field->setBitStream(_endianness, _stream_format);
    if (getBitLength() < endBitOf(field))
        return false;

    std::unique_lock<std::shared_mutex> guard(_fields_lock);
    const std::string name = field->getName();
    if (field->getFieldType() != "spare" && _fields.findItem(name) != nullptr) {
        std::cerr << "ERROR:: not spare field '" << name << "' "
                  << "(type = " << field->getFieldType() << ")"
                  << "already exists" << std::endl;
        return false;
    }
    for (std::size_t i = 0; i < _fields.size(); ++i) {
        ICDGenericMessageField* other = _fields.getItem(static_cast<unsigned int>(i));
        if (field->overlaps(other)) {
            std::cerr << "ERROR:: field '" << name << "' overlaps '" << other->getName() << "'"
                      << std::endl;
            return false;
        }
    }
    // Fields whose bit ranges do not overlap can still meet in the bytes:
    // with big-endian order a field wider than 8 bits counts its bits from
    // the top of its units, a narrower one from the bottom. Two fields that
    // would write a common bit overwrite each other on every commit, so the
    // second is refused, silently, after every overlap has had its say.
    for (std::size_t i = 0; i < _fields.size(); ++i) {
        if (field->sharesBitsWith(*_fields.getItem(static_cast<unsigned int>(i))))
            return false;
    }
    field->setParentItem(this);
    // Known once the field is whole, before the table shows it to a decoding.
    field->_decodes_by_its_class = field->marksShownChanges();
    if (!_fields.addItem(field, field->getLength() == 0)) {
        field->setParentItem(nullptr);  // a field without a name is not held
        return false;
    }
    tableChanged();
    guard.unlock();
    // After the table lock: a pending field marks the message, which may
    // look at the table.
    field->countPendingIn(this);
    // A field joining a message that is already part of an interface brings
    // its initial value into the bytes, as the message's own fields did.
    if (getParentItem() != nullptr)
        keepInitialValues(field);
    return true;
}

bool ICDMessage::removeMessageField(ICDGenericMessageField* field)
{
    if (field == nullptr)
        return false;
    ICDGenericMessageField* removed;
    {
        // Waits for the decodes and commits in progress.
        std::unique_lock<std::shared_mutex> guard(_fields_lock);
        field->setParentItem(nullptr);
        const std::string name = field->getName();
        removed = _fields.findItem(name);
        if (!_fields.removeItem(name))
            return false;
        tableChanged();
    }
    if (removed != nullptr) {
        removed->countPendingIn(nullptr);
        // The field may have been the last pending one.
        settlePending(false);
    }
    if (removed != nullptr)
        forgetUnwritten(removed);
    if (removed != nullptr)
        waitUntilNotDelivering(removed);
    return true;
}

bool ICDMessage::removeMessageField(unsigned int index)
{
    ICDGenericMessageField* field = getMessageField(index);
    return field != nullptr && removeMessageField(field);
}

ICDGenericMessageField* ICDMessage::getMessageField(unsigned int index)
{
    std::shared_lock<std::shared_mutex> guard(_fields_lock);
    return _fields.getItem(index);
}

ICDGenericMessageField* ICDMessage::findMessageField(std::string name)
{
    std::shared_lock<std::shared_mutex> guard(_fields_lock);
    return _fields.findItem(name);
}

unsigned int ICDMessage::indexOf(ICDGenericMessageField* field)
{
    std::shared_lock<std::shared_mutex> guard(_fields_lock);
    const int position = _fields.indexOf(field);
    return position < 0 ? 0xFFFFFFFFu : static_cast<unsigned int>(position);
}

std::size_t ICDMessage::size()
{
    std::shared_lock<std::shared_mutex> guard(_fields_lock);
    return _fields.size();
}

// ---------------------------------------------------------------- bytes

bool ICDMessage::pack(ICDRawData target) { return packFields(target, nullptr); }

// Encodes into the work copy; the pending flags are taken before the fields
// are encoded (so an edit made meanwhile stays pending for the next commit)
// and given back to every field taken when the bytes do not reach the
// target.
//
// All flags are taken first, then one sequentially consistent fence orders
// those clears before every value read. A setter stores its value and then
// marks the field pending with a sequentially consistent store: when that
// mark comes before our clear (the clear wipes it), the fence makes our read
// see the setter's value; when it comes after, the field stays pending. One
// fence per commit gives what a full barrier per field gave.
bool ICDMessage::encodePending(ICDGenericMessageField* single)
{
    _packed_fields.clear();
    _unencoded_field.clear();
    _unencoded_reason.clear();
    // A field's encoding that fails says why here; the commit tells it.
    ICDFailureReason::Listener reason;
    if (single != nullptr) {
        markDirty();
        if (single->_pending.exchange(false))
            settlePending(true);
        _packed_fields.push_back(single);
        if (!single->pack(&_shadow))
            return false;
        forgetUnwritten(single);
        return true;
    }
    // The walk takes every pending flag, so it settles the pending mark
    // too: the mark is cleared before any flag is looked at, and a setter
    // whose flag the walk does not see sets it again.
    const bool marked = clearPendingMark();
    const std::size_t count = _fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        ICDGenericMessageField* field = _fields.getItem(static_cast<unsigned int>(i));
        // Taken only from a field that looks pending: one marked just now
        // and not seen stays pending for the next commit.
        if (!field->_pending.load())
            continue;
        field->_pending.store(false, std::memory_order_relaxed);
        _packed_fields.push_back(field);
    }
    if (!_packed_fields.empty())
        orderFlagClearsBeforeValueReads();
    // Set again meanwhile: by a setter whose flag may be one taken here (the
    // fence above orders the clears before this look).
    if (anyFieldPending())
        settlePending(true);
    else if (marked)
        reportPending();
    if (_packed_fields.empty())
        return true;
    markDirty();
    for (ICDGenericMessageField* field : _packed_fields) {
        if (!field->pack(&_shadow)) {
            _unencoded_field = field->getName();
            _unencoded_reason = reason.take();
            return false;
        }
    }
    // Checked once here: a call per field costs every commit a few percent.
    if (_has_unwritten.load())
        for (ICDGenericMessageField* field : _packed_fields)
            forgetUnwritten(field);
    return true;
}

void ICDMessage::forgetUnwritten(ICDGenericMessageField* field)
{
    if (!_has_unwritten.load())
        return;
    std::lock_guard<std::mutex> lock(_unwritten_lock);
    _unwritten.erase(std::remove(_unwritten.begin(), _unwritten.end(), field), _unwritten.end());
    _has_unwritten.store(!_unwritten.empty());
}

bool ICDMessage::holdsUnwrittenField()
{
    return _has_unwritten.load();
}

std::string ICDMessage::unwrittenFieldName()
{
    std::lock_guard<std::mutex> lock(_unwritten_lock);
    return _unwritten.empty() ? std::string() : _unwritten.front()->getName();
}

// Relaxed is enough: only this thread ever stores its own id, and it reads
// its own stores in order; any other value is simply not this thread.
bool ICDMessage::convertingOnThisThread() const
{
    return _converting_thread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool ICDMessage::packFields(ICDRawData target, ICDGenericMessageField* single, bool request)
{
    if (target.length != _raw.length || target.data == nullptr)
        return false;
    // A transcoder of this very commit packing the message again: refused
    // before any lock, so the outer commit's state is left alone.
    if (convertingOnThisThread())
        return false;
    std::lock_guard<std::mutex> commit(_lock);
    std::shared_lock<std::shared_mutex> table(_fields_lock);
    ConvertingMark mark(_converting_thread);
    _single_field = single;
    copyBytes(_shadow.data, target.data, _shadow.length);
    _shadow.error = ICD_RAWDATA__OK;
    _last_error.store(ICD_RAWDATA__OK);
    _dirty.store(false);

    const bool ok = encodePending(single);
    if (ok) {
        copyBytes(target.data, _shadow.data, _shadow.length);
        // Before the lock is let go: a commit that found its values taken by
        // this one waits for the lock, and then finds the message due.
        if (request)
            requestAfterCommit();
    } else {
        _shadow.error = ICD_RAWDATA__PACK_FAILED;
        _last_error.store(ICD_RAWDATA__PACK_FAILED);
        for (ICDGenericMessageField* field : _packed_fields) field->restorePendingChanges();
    }
    _packed_fields.clear();
    _single_field = nullptr;
    return ok;
}

bool ICDMessage::unpack(ICDRawData source, bool onlyPendingWritable)
{
    if (source.error != ICD_RAWDATA__OK) {
        _last_error.store(source.error);
        return false;
    }
    if (source.length != _raw.length) {
        _last_error.store(ICD_RAWDATA__WRONG_SIZE);
        return false;
    }
    if (!decodeFields(source, onlyPendingWritable)) {
        _last_error.store(ICD_RAWDATA__STREAM_ENCODING);
        return false;
    }
    {
        std::lock_guard<std::mutex> commit(_lock);
        if (!sameBytes(_raw.data, source.data, _raw.length))
            copyBytes(_raw.data, source.data, _raw.length);
    }
    if (!onlyPendingWritable)
        updateMsgReceived();
    _last_error.store(ICD_RAWDATA__OK);
    return true;
}

// Every field decodes itself from the bytes (with onlyPendingWritable, only
// the writable fields holding a pending value); a failure is printed and the
// others still decode. Each decoded field loses its pending flag.
//
// A field whose shown state the decoding changes does not mark itself: it
// says so (ICDGenericMessageField::decode; a field of another class is
// decoded through its unpack and taken as changed), and the message marks
// itself once at the end, which makes the next refresh reach every
// field of the message. That mark is a read-modify-write made after every
// field stored its value: a refresh that takes it (an exchange) reads the
// fields after it and sees those values; a refresh that took the marks
// before it leaves it to climb to the handler for the next refresh. So the
// decoder pays one such write per message and none per field, whether or not
// anybody watches.
bool ICDMessage::decodeFields(ICDRawData source, bool onlyPendingWritable)
{
    ICDRawData bytes = source;
    bytes.error = ICD_RAWDATA__OK;
    bool changed = false;
    bool failed = false;
    // A field's encoding that fails says why here, for the line below.
    ICDFailureReason::Listener why;
    std::shared_lock<std::shared_mutex> table(_fields_lock);
    for (std::size_t i = 0; i < _fields.size(); ++i) {
        ICDGenericMessageField* field = _fields.getItem(static_cast<unsigned int>(i));
        if (onlyPendingWritable && (field->isReadOnly() || !field->hasPendingChanges()))
            continue;
        // The flag is taken before the value is written, as a commit takes
        // it before the value is read: a set on another thread then either
        // marked the field before the take (and its value is overwritten
        // here) or marks it after (and its value, written after this one or
        // not, stays pending for a commit). Taken after the write, the flag
        // of a value set in between would be wiped, and the field would show
        // a value that no commit sends.
        if (field->_pending.load())
            field->_pending.exchange(false);
        // A class derived from a core field class may decode in its own
        // unpack: it is called as it is, and taken as changed. Its unpack
        // may go through its setters, which mark it: the flag is taken
        // again after.
        const bool ownUnpack = !field->_decodes_by_its_class;
        const ICDGenericMessageField::Decoded decoded =
            ownUnpack ? ICDGenericMessageField::Decoded::of(field->unpack(bytes), true) : field->decode(bytes);
        changed |= decoded.changed();
        if (!decoded.ok()) {
            tellUnpackFailure(field->getName(), why.take());
            failed = true;
        }
        if (ownUnpack && field->hasPendingChanges())
            field->_pending.store(false);
    }
    settlePending(true);
    if (changed)
        noteShownChange();
    return !failed;
}

std::string ICDMessage::whereTold()
{
    auto* handler = dynamic_cast<Drevik*>(getParentItem());
    const std::string message = "message '" + getName() + "'";
    return handler != nullptr ? "interface '" + handler->getName() + "' " + message : message;
}

bool ICDMessage::tellFailure(const std::string& key, const std::string& line, const std::string& counted,
                             const std::string& reason)
{
    auto* handler = dynamic_cast<Drevik*>(getParentItem());
    if (handler == nullptr) {
        std::cerr << (line + "\n") << std::flush;
        return true;
    }
    const std::string after = " more times, told once" + (reason.empty() ? std::string() : " (" + reason + ")");
    return handler->failureTally().tell(getName() + "\x1f" + key, line, {counted + " ", after});
}

void ICDMessage::tellUnpackFailure(const std::string& field, const std::string& reason)
{
    const std::string head = "failed unpack " + field + " of " + whereTold();
    tellFailure("unpack\x1f" + field + "\x1f" + reason, head + withReason(reason), head, reason);
}

std::vector<unsigned char> ICDMessage::getCommittedBytes()
{
    // Inside a conversion this thread holds the lock already, and the
    // committed buffer is written only at the end of that commit.
    if (convertingOnThisThread())
        return std::vector<unsigned char>(_raw.data, _raw.data + _raw.length);
    std::lock_guard<std::mutex> commit(_lock);
    return std::vector<unsigned char>(_raw.data, _raw.data + _raw.length);
}

bool ICDMessage::takeRequest(std::vector<unsigned char>* committedBytes)
{
    if (committedBytes == nullptr)
        return _requested.exchange(false);
    if (!_requested.load())
        return false;  // no lock for a message that is not due
    // Inside a conversion this thread holds the lock already (see
    // getCommittedBytes).
    std::unique_lock<std::mutex> commit(_lock, std::defer_lock);
    if (!convertingOnThisThread())
        commit.lock();
    if (!_requested.exchange(false))
        return false;
    committedBytes->assign(_raw.data, _raw.data + _raw.length);
    return true;
}

// ---------------------------------------------------------------- changes

// ---------------------------------------------------------------- bookkeeping

// See _pending_mark for why the mark is set whenever a flag is, but for a
// moment.
void ICDMessage::markPending(const ICDUiGenericMessageField* field, std::uint32_t seen)
{
    const std::uint32_t settlings = seen >> 1;
    while ((seen & 1u) == 0) {
        if (_pending_mark.compare_exchange_weak(seen, seen | 1u)) {
            // A commit may have taken the flag while the bit was being set:
            // then nothing may be pending any more.
            if (!field->_pending.load())
                settlePending(false);
            else
                reportPending();
            break;
        }
        // Settled since the look: that settling's look at the flags came
        // after this field's flag, and found it.
        if ((seen >> 1) != settlings)
            break;
    }
    noteAwaited(kAwaitsFieldChange);
    noteAwaited(kAwaitsCommit);
}

bool ICDMessage::clearPendingMark()
{
    std::uint32_t mark = _pending_mark.load();
    if ((mark & 1u) == 0)
        return false;
    while (!_pending_mark.compare_exchange_weak(mark, (mark | 1u) + 1u)) {
    }
    return true;
}

// A flag still set keeps the mark as it is, without a write: clearing it
// for a moment would make a commit on another thread take the message for
// one with nothing pending. Only when no flag looks set is the mark cleared,
// and the flags looked at again for a setter that came in between.
void ICDMessage::settlePending(bool tableHeld)
{
    std::uint32_t mark = _pending_mark.load();
    if ((mark & 1u) == 0 || anyFlagSet(tableHeld))
        return;
    std::uint32_t cleared = (mark | 1u) + 1u;
    while (!_pending_mark.compare_exchange_weak(mark, cleared))
        cleared = (mark | 1u) + 1u;
    // Another settling since ours looked as late as ours did.
    if (anyFlagSet(tableHeld))
        _pending_mark.compare_exchange_strong(cleared, cleared | 1u);
    reportPending();
}

bool ICDMessage::anyFlagSet(bool tableHeld)
{
    // A conversion of this message (a transcoder clearing a flag in a
    // commit) holds the table lock already.
    if (tableHeld || convertingOnThisThread())
        return anyFlagSetLocked();
    std::shared_lock<std::shared_mutex> table(_fields_lock);
    return anyFlagSetLocked();
}

bool ICDMessage::holdsPendingField()
{
    return anyFieldPending() || anyFlagSet(false);
}

bool ICDMessage::anyFlagSetLocked()
{
    const std::size_t count = _fields.size();
    for (std::size_t i = 0; i < count; ++i)
        if (_fields.getItem(static_cast<unsigned int>(i))->_pending.load())
            return true;
    return false;
}

// Whoever changes the mark tells the handler afterwards, under the report
// lock, what the mark says by then: changes racing each other leave it told
// the last word. Without a handler there is nobody to tell (joinHandler
// tells the mark as it finds it, under the same lock).
void ICDMessage::reportPending()
{
    if (_report_to.load() == nullptr)
        return;
    std::lock_guard<std::mutex> lock(_report_lock);
    reportPendingLocked();
}

void ICDMessage::reportPendingLocked()
{
    const bool pending = _report_to != nullptr && !_is_request && anyFieldPending();
    if (pending == _reported_pending)
        return;
    _reported_pending = pending;
    if (Drevik* handler = _report_to.load())
        handler->countPendingMessage(pending ? 1 : -1);
}

void ICDMessage::joinHandler(Drevik* handler)
{
    std::lock_guard<std::mutex> lock(_report_lock);
    _report_to.store(handler);
    for (std::atomic<bool>& awaits : _awaits)
        awaits.store(false);
    if (handler == nullptr)
        return;
    if (!_is_request && _requested.load()) {
        _awaits[kAwaitsSend].store(true);
        handler->noteAwaitingMessage(this, kAwaitsSend);
    }
    const bool pending = anyFieldPending();
    if (pending || _dirty.load()) {
        _awaits[kAwaitsCommit].store(true);
        handler->noteAwaitingMessage(this, kAwaitsCommit);
    }
    if (pending) {
        _awaits[kAwaitsFieldChange].store(true);
        handler->noteAwaitingMessage(this, kAwaitsFieldChange);
    }
    reportPendingLocked();
    if (!_is_request && _owes_refused_frame.load())
        handler->countOwingMessage(1);
}

void ICDMessage::leaveHandler()
{
    std::lock_guard<std::mutex> lock(_report_lock);
    if (_report_to != nullptr && _reported_pending)
        _report_to.load()->countPendingMessage(-1);
    _reported_pending = false;
    if (_report_to != nullptr && !_is_request && _owes_refused_frame.load())
        _report_to.load()->countOwingMessage(-1);
    _report_to.store(nullptr);
}

// Noted once until the handler takes the note: a change seen noted needs no
// note, since the note is taken before the message is delivered to, and the
// delivery then sees the change.
void ICDMessage::noteAwaitedLocking(Awaited what)
{
    std::lock_guard<std::mutex> lock(_report_lock);
    if (_report_to != nullptr && !_awaits[what].exchange(true))
        _report_to.load()->noteAwaitingMessage(this, what);
}

void ICDMessage::setRequested(bool requested)
{
    if (requested)
        markRequested();
    else
        _requested.store(false);
}

void ICDMessage::keepChangesAfterFailedSend()
{
    markDirty();
    std::lock_guard<std::mutex> lock(_report_lock);
    if (!_owes_refused_frame.exchange(true) && _report_to != nullptr && !_is_request)
        _report_to.load()->countOwingMessage(1);
}

bool ICDMessage::commitChanges()
{
    if (!_is_request && convertingOnThisThread()) {
        // Nested in a conversion of this message: nothing is packed or
        // reverted, and the pending values wait for the next commit.
        std::cerr << "failed to commit changes on  message " << getName() << std::endl;
        return false;
    }
    // Decided once, on a local: a single-field commit on another thread
    // resets the flag while it packs, and must not make this commit skip.
    bool dirty = _dirty.load();
    if (!dirty && holdsPendingField()) {
        markDirty();
        dirty = true;
    }
    if (_is_request)
        return true;
    if (!dirty) {
        // A commit on another thread may have taken the values this one came
        // for and be packing them: once it is done they are in the bytes and
        // the message is due (it marks it before it lets the lock go), so the
        // transmit cycle queued behind this commit sends them.
        std::lock_guard<std::mutex> commitUnderWay(_lock);
        return true;
    }
    if (packFields(_raw, nullptr, true))
        return true;
    // Nothing reached the bytes, and every value stays pending (pack gave
    // the fields their flags back): the user sees what failed and can mend
    // it, or revert. The field that failed is named, with the reason its
    // encoding gave as it failed.
    std::string field, reason;
    {
        std::lock_guard<std::mutex> commit(_lock);
        field.swap(_unencoded_field);
        reason.swap(_unencoded_reason);
    }
    const std::string failedCommit = "failed to commit changes on  message " + getName();
    if (field.empty()) {
        std::cerr << (failedCommit + "\n") << std::flush;
        return false;
    }
    // One failure, told in one write: the field, why, and the commit's own
    // line. A commit failing the same way again is counted.
    const std::string head = "ERROR:: " + whereTold() + ": field '" + field + "' could not encode its value";
    tellFailure("encode\x1f" + field + "\x1f" + reason, head + withReason(reason) + "\n" + failedCommit, head,
                reason);
    return false;
}

bool ICDMessage::commitSingleField(ICDGenericMessageField* field)
{
    if (_is_request)
        return false;
    // Nested in a conversion of this message: refused without a revert, so
    // the field keeps its pending value for the next commit.
    if (convertingOnThisThread())
        return false;
    // A failure keeps every pending value, as a whole commit's does.
    return packFields(_raw, field, true);
}

// Set after the bytes are in the buffer: a transmit cycle that takes the flag
// reads the bytes after it. A periodic message waits for its tick; a due flag
// that a tick has already set stays, or a commit landing between the tick and
// its transmit cycle would skip the message's turn (and a stream of commits
// would keep it off the bus).
void ICDMessage::requestAfterCommit()
{
    if (!_periodic.load())
        markRequested();
}

// Under the buffer lock and on the work copy, as a commit: a field that
// fails to encode leaves its bits, and the other fields still go in.
//
// A value the user set before the start may have been committed already
// while the bus was stopped (its bits carry it, and an aperiodic message is
// then due), or not (its field is pending). Either way it is owed to the
// bus, and only a commit sends it: a pending field keeps the bits the
// message joined its interface with (keepInitialValues) and stays pending,
// and a message that was due has its fields made pending again, so that the
// next commit packs and sends them; until then the message is not due, so
// the start itself sends nothing.
void ICDMessage::commitInitialValues(std::vector<ICDGenericMessageField*>* unencodable,
                                     std::vector<std::string>* reasons)
{
    _initial_values_committed.store(true);
    if (_is_request || convertingOnThisThread()) {
        // A request message's bytes are what the bus brings.
        flushChanges();
        _requested.store(false);
        return;
    }
    const bool usersValues = _changed_in_interface.load();
    const bool owedSend = usersValues && _requested.load();
    {
        std::lock_guard<std::mutex> commit(_lock);
        std::shared_lock<std::shared_mutex> table(_fields_lock);
        ConvertingMark mark(_converting_thread);
        ICDFailureReason::Listener why;  // the handler tells each failure
        copyBytes(_shadow.data, _raw.data, _shadow.length);
        _shadow.error = ICD_RAWDATA__OK;
        const std::size_t count = _fields.size();
        if (!usersValues) {
            for (std::size_t i = 0; i < count; ++i)
                _fields.getItem(static_cast<unsigned int>(i))->_pending.store(false);
            settlePending(true);
            orderFlagClearsBeforeValueReads();
        }
        for (std::size_t i = 0; i < count; ++i) {
            ICDGenericMessageField* field = _fields.getItem(static_cast<unsigned int>(i));
            const bool owedValue = usersValues && field->hasPendingChanges();
            if (!owedValue && !field->pack(&_shadow)) {
                if (unencodable != nullptr)
                    unencodable->push_back(field);
                if (reasons != nullptr)
                    reasons->push_back(why.take());
                std::lock_guard<std::mutex> lock(_unwritten_lock);
                _unwritten.push_back(field);
                _has_unwritten.store(true);
            }
            if (owedSend)
                field->restorePendingChanges();
        }
        copyBytes(_raw.data, _shadow.data, _raw.length);
    }
    if (!usersValues)
        flushChanges();
    _requested.store(false);
}

// Before the first start only (afterwards the bytes are the bus's), and
// for transmit messages (a request message's bytes are what the bus brings).
// Under the buffer lock, as a commit; a field that cannot encode leaves its
// bits, the next start tells it. A field of no bits carries nothing of its
// own here (a junction of other fields would write theirs).
void ICDMessage::keepInitialValues(ICDGenericMessageField* only)
{
    if (_is_request || _initial_values_committed.load() || convertingOnThisThread())
        return;
    std::lock_guard<std::mutex> commit(_lock);
    std::shared_lock<std::shared_mutex> table(_fields_lock);
    ConvertingMark mark(_converting_thread);
    // A failure's reason is left for the first start, which tells it.
    ICDFailureReason::Listener unheard;
    copyBytes(_shadow.data, _raw.data, _shadow.length);
    _shadow.error = ICD_RAWDATA__OK;
    for (std::size_t i = 0; i < _fields.size(); ++i) {
        ICDGenericMessageField* field = _fields.getItem(static_cast<unsigned int>(i));
        if ((only == nullptr || field == only) && field->getLength() != 0)
            field->pack(&_shadow);
    }
    copyBytes(_raw.data, _shadow.data, _raw.length);
}

void ICDMessage::revertChanges()
{
    if (_is_request || convertingOnThisThread())
        return;
    {
        // Decoded straight from the committed bytes under the buffer lock: a
        // commit on another thread waits, and nothing is written back, so a
        // revert can never put older bytes over a newer commit.
        std::lock_guard<std::mutex> commit(_lock);
        ConvertingMark mark(_converting_thread);
        _last_error.store(decodeFields(_raw, true) ? ICD_RAWDATA__OK : ICD_RAWDATA__STREAM_ENCODING);
    }
    // The due flag stays: committed bytes not sent yet are what the fields
    // now hold, and they still go out with the next transmit cycle; taking
    // the flag would leave the fields holding values the bus never carries.
}

void ICDMessage::flushChanges()
{
    if (_periodic.load()) {
        _requested.store(false);
        return;
    }
    {
        std::shared_lock<std::shared_mutex> table(_fields_lock);
        for (std::size_t i = 0; i < _fields.size(); ++i)
            _fields.getItem(static_cast<unsigned int>(i))->_pending.store(false);
        settlePending(true);
    }
    _dirty.store(false);
    _requested.store(false);
}

void ICDMessage::clearChangesAfterSend()
{
    if (_owes_refused_frame.load()) {
        std::lock_guard<std::mutex> lock(_report_lock);
        if (_owes_refused_frame.exchange(false) && _report_to != nullptr && !_is_request)
            _report_to.load()->countOwingMessage(-1);
    }
    // A value set on another thread after the check raises its own field
    // change, which marks the message changed again.
    if (!_periodic.load() && !anyFieldPending())
        _dirty.store(false);
}

void ICDMessage::touch()
{
    markDirty();
    if (!_periodic.load())
        markRequested();
}

void ICDMessage::enulateChanges()
{
    ICDGenericMessageField* first = getMessageField(0);
    if (first != nullptr)
        first->sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
}

// ---------------------------------------------------------------- period

void ICDMessage::bumpCounter(std::atomic<std::int32_t>& counter)
{
    std::int32_t value = counter.load();
    while (!counter.compare_exchange_weak(value, value == 0x7fffffff ? 0 : value + 1)) {
    }
}

void ICDMessage::setUsPeriodTime(unsigned long us)
{
    const auto period = static_cast<std::uint32_t>(us);
    _us_period.store(period);
    _periodic.store(period != 0 && period != 0xFFFFFFFFu);
    recomputeCycles();
}

void ICDMessage::setBusClockPeriodTime(unsigned long us)
{
    _bus_clock_period.store(static_cast<std::uint32_t>(us));
    recomputeCycles();
}

void ICDMessage::set_periodicity() { recomputeCycles(); }

void ICDMessage::recomputeCycles()
{
    const std::uint32_t clock = _bus_clock_period.load();
    if (!_periodic.load() || clock == 0xFFFFFFFFu || clock == 0)
        return;
    _tick.store(0);
    const std::uint32_t period = _us_period.load();
    // A bus without a clock (0x7fffffff) sends no ticks to count.
    if (period >= clock || clock == kNoBusClock) {
        _cycles.store(period / clock);
        std::cout << "[INFO] Message " << getName() << " setted as Periodic with " << _cycles.load()
                  << " cycle" << std::endl;
        return;
    }
    // Faster than the clock: a tick is the shortest period there is, so the
    // message goes out on every tick rather than never.
    _cycles.store(1);
    std::cout << "[INFO] Message " << getName() << " setted as Periodic with 1 cycle (period " << period
              << " us raised to the bus clock period " << clock << " us)" << std::endl;
}

// ---------------------------------------------------------------- events

void ICDMessage::raiseICDEvent(unsigned int event)
{
    if (event == ICD_EVENT_ONFIELDCHANGED && getParentItem() != nullptr)
        _changed_in_interface.store(true);
    ICDUiMessage::raiseICDEvent(event);
}

bool ICDMessage::consumeICDEvent(unsigned int event, unsigned long seq)
{
    EventInterest wanted = interestIn(event);
    // Objects that look only at this message's receptions take the event
    // when the counter moved since it last came. The counter moves before
    // the reception's event is queued: that event finds it moved, or an
    // earlier one did and its objects heard of the reception then.
    if (event == ICD_EVENT_ONRECEIVEDMESSAGE) {
        const std::int32_t received = _msg_received.load();
        if (received != _reception_seen) {
            _reception_seen = received;
            wanted |= kReceptionOfItsMessage;
        }
    }
    bool result = takeEvent(event, seq, wanted);
    result = (event == ICD_EVENT_UPDATEUI ? deliverRefreshToFields(seq) : deliverToFields(event, seq, wanted)) &&
             result;
    react(event);
    return result;
}

// The message's own check and its UI objects; those are passed by when none
// of them acts on the event (nor, for the refresh, takes it on a change).
bool ICDMessage::takeEvent(unsigned int event, unsigned long seq, EventInterest wanted)
{
    const std::uint64_t epoch = shapeEpoch();
    if (epoch != _acting_epoch) {
        if (_walk_depth != 0)
            return ICDUiMessage::consumeICDEvent(event, seq);  // a delivery within a delivery
        refreshActingFields(epoch);
    }
    if (event == ICD_EVENT_UPDATEUI)
        wanted |= kRefreshWhenShownChanged;
    if ((_ui_interest & wanted) != 0)
        return ICDUiMessage::consumeICDEvent(event, seq);
    return takeWithoutUiObjects(event, seq);
}

bool ICDMessage::stillHeld(ICDGenericMessageField* field)
{
    std::shared_lock<std::shared_mutex> table(_fields_lock);
    for (std::size_t i = 0; i < _fields.size(); ++i)
        if (_fields.getItem(static_cast<unsigned int>(i)) == field)
            return true;
    return false;
}

bool ICDMessage::reactsTo(unsigned int event)
{
    switch (event) {
    case ICD_EVENT_ONBUSCLOCK:
    case ICD_EVENT_ONBUSSTARTED:
    case ICD_EVENT_ONFIELDCHANGED:
    case ICD_EVENT_COMMITCHANGES:
    case ICD_EVENT_REVERTCHANGES:
        return true;
    default:
        return false;
    }
}

ICDUiObject::EventInterest ICDMessage::getDeliveryInterest()
{
    if (!keepsDeliveryOfItsBases())
        return kEveryEvent;
    const std::uint64_t epoch = shapeEpoch();
    if (epoch != _acting_epoch) {
        if (_walk_depth != 0)
            return kEveryEvent;  // the lists are in use; answer the safe way
        refreshActingFields(epoch);
    }
    return _delivery_interest;
}

// A copy of the table, the positions of the fields that act on events and
// what they act on, as of `epoch`. Only at the outermost delivery: nobody
// walks the lists.
void ICDMessage::refreshActingFields(std::uint64_t epoch)
{
    std::shared_lock<std::shared_mutex> table(_fields_lock);
    if (_walk_generation != _field_generation.load() || _walk_fields.size() != _fields.size()) {
        _walk_fields.clear();
        for (std::size_t i = 0; i < _fields.size(); ++i)
            _walk_fields.push_back(_fields.getItem(static_cast<unsigned int>(i)));
        _walk_generation = _field_generation.load();
    }
    _acting_fields.clear();
    _acting_interest.clear();
    _ui_interest = getUiObjectsInterest();
    _delivery_interest = _ui_interest;
    for (std::size_t i = 0; i < _walk_fields.size(); ++i) {
        ICDGenericMessageField* field = _walk_fields[i];
        if (!field->hasUiObjects() && field->keepsDeliveryOfItsBases())
            continue;
        const EventInterest interest =
            field->keepsDeliveryOfItsBases() ? field->getUiObjectsInterest() : kEveryEvent;
        _acting_fields.push_back(static_cast<std::uint32_t>(i));
        _acting_interest.push_back(interest);
        _delivery_interest |= interest;
    }
    const bool notes = (_delivery_interest & kReceptionOfItsMessage) != 0;
    if (_notes_receptions.load() != notes)
        _notes_receptions.store(notes);
    _acting_epoch = epoch;
}

namespace {
// Counts the deliveries in progress on the delivering thread.
struct DepthGuard {
    explicit DepthGuard(unsigned int& depth) : _depth(depth) { ++_depth; }
    ~DepthGuard() { --_depth; }
    unsigned int& _depth;
};
}  // namespace

bool ICDMessage::deliverToFields(unsigned int event, unsigned long seq, EventInterest wanted)
{
    const std::uint64_t epoch = shapeEpoch();
    if (epoch != _acting_epoch) {
        if (_walk_depth != 0)
            return deliverToEveryField(event, seq);  // a delivery within a delivery
        refreshActingFields(epoch);
    }
    if ((_delivery_interest & wanted) == 0)
        return true;
    DepthGuard depth(_walk_depth);
    noteDeliveringThread();
    bool result = true;
    for (std::size_t a = 0; a < _acting_fields.size(); ++a) {
        if ((_acting_interest[a] & wanted) == 0)
            continue;  // nobody there acts on it
        const std::uint32_t position = _acting_fields[a];
        result = deliverToField(_walk_fields[position], _walk_generation, event, seq) && result;
        if (shapeEpoch() == epoch)
            continue;
        // Something was registered, unregistered, added or removed while the
        // field took the event: every later field is called, as in a walk of
        // the whole table, so that nothing registered meanwhile is missed.
        for (std::size_t i = position + 1; i < _walk_fields.size(); ++i)
            result = deliverToField(_walk_fields[i], _walk_generation, event, seq) && result;
        break;
    }
    return result;
}

// The refresh: fields whose objects take every refresh get it; those whose
// objects take it only on a change get it when the field or the whole
// message was marked since the last refresh, or when the tree changed shape
// since then (new objects are shown their field once).
bool ICDMessage::deliverRefreshToFields(unsigned long seq)
{
    const std::uint64_t epoch = shapeEpoch();
    if (epoch != _acting_epoch) {
        if (_walk_depth != 0)
            return deliverToEveryField(ICD_EVENT_UPDATEUI, seq);  // a delivery within a delivery
        refreshActingFields(epoch);
    }
    const bool whole = (takeShownMarks() & kShownSelf) != 0 || _refreshed_epoch != epoch;
    _refreshed_epoch = epoch;
    const EventInterest everyTime = interestIn(ICD_EVENT_UPDATEUI);
    DepthGuard depth(_walk_depth);
    noteDeliveringThread();
    bool result = true;
    for (std::size_t a = 0; a < _acting_fields.size(); ++a) {
        const EventInterest interest = _acting_interest[a];
        if ((interest & (everyTime | kRefreshWhenShownChanged)) == 0)
            continue;
        const Refresh refresh = (interest & everyTime) != 0 || whole ? Refresh::Always : Refresh::IfMarked;
        const std::uint32_t position = _acting_fields[a];
        result = deliverToField(_walk_fields[position], _walk_generation, ICD_EVENT_UPDATEUI, seq, refresh) && result;
        if (shapeEpoch() == epoch)
            continue;
        // As in deliverToFields: the rest of the table, every field.
        for (std::size_t i = position + 1; i < _walk_fields.size(); ++i)
            result = deliverToField(_walk_fields[i], _walk_generation, ICD_EVENT_UPDATEUI, seq, Refresh::Always) &&
                     result;
        break;
    }
    return result;
}

// The walk of the whole table, over a copy of its own.
bool ICDMessage::deliverToEveryField(unsigned int event, unsigned long seq)
{
    FieldList fields;
    std::uint64_t generation;
    {
        std::shared_lock<std::shared_mutex> table(_fields_lock);
        for (std::size_t i = 0; i < _fields.size(); ++i)
            fields.push_back(_fields.getItem(static_cast<unsigned int>(i)));
        generation = _field_generation.load();
    }
    DepthGuard depth(_walk_depth);
    noteDeliveringThread();
    bool result = true;
    for (ICDGenericMessageField* field : fields)
        result = deliverToField(field, generation, event, seq) && result;
    return result;
}

// The same thread delivers every time: written only when it changes, so
// that each delivery does not pay for a fenced store.
void ICDMessage::noteDeliveringThread()
{
    const std::thread::id self = std::this_thread::get_id();
    if (_delivering_thread.load(std::memory_order_relaxed) != self)
        _delivering_thread.store(self);
}

// Calls one field of a copy of the table taken at `generation`, unless it
// has left the table since. For a refresh, the field's shown-state marks are
// taken first, under the same guard (before anything reads the field), and
// a field without marks is passed by when the refresh asks so.
bool ICDMessage::deliverToField(ICDGenericMessageField* field, std::uint64_t generation, unsigned int event,
                                unsigned long seq, Refresh refresh)
{
    // Announce the field before checking that it is still held: a remover
    // either sees the announcement and waits, or has already moved the
    // generation on and the field is skipped.
    _delivering.store(field);
    bool result = true;
    if (_field_generation.load() == generation || stillHeld(field)) {
        const bool marked = refresh != Refresh::None && field->takeShownMarks() != 0;
        if (refresh != Refresh::IfMarked || marked)
            result = field->consumeICDEvent(event, seq);
    }
    // No full fence here, once per field: a remover that begins to wait just
    // now may not be seen and woken, so removers look again every little
    // while (kRemoverRecheck).
    _delivering.store(nullptr, std::memory_order_release);
    if (_removers_waiting.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> guard(_delivery_lock);
        _delivery_done.notify_all();
    }
    return result;
}

void ICDMessage::waitUntilNotDelivering(ICDGenericMessageField* field)
{
    // A consumer removing a field while it is being delivered to never waits
    // for itself.
    if (_delivering_thread.load() == std::this_thread::get_id())
        return;
    std::unique_lock<std::mutex> guard(_delivery_lock);
    _removers_waiting.fetch_add(1);
    while (!_delivery_done.wait_for(guard, kRemoverRecheck, [&] { return _delivering.load() != field; })) {
    }
    _removers_waiting.fetch_sub(1);
}

void ICDMessage::react(unsigned int event)
{
    switch (event) {
    case ICD_EVENT_ONBUSCLOCK:
        if (_periodic.load() && _tick.fetch_add(1) + 1 == _cycles.load()) {
            markRequested();
            sendICDEvent(_is_request ? ICD_EVENT_UPDATEUI : ICD_EVENT_SENDMESSAGES);
            _tick.store(0);
        }
        break;
    case ICD_EVENT_ONBUSSTARTED:
        if (_periodic.load())
            _tick.store(0);
        break;
    case ICD_EVENT_ONFIELDCHANGED:
        if (anyFieldPending())
            markDirty();
        break;
    case ICD_EVENT_COMMITCHANGES:
        commitChanges();
        break;
    case ICD_EVENT_REVERTCHANGES:
        revertChanges();
        break;
    default:
        break;
    }
}
