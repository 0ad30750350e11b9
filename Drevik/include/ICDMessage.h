#ifndef ICDMESSAGE_H
#define ICDMESSAGE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "ICDIndexedContainer.h"
#include "ICDNamedItem.h"
#include "ICDUiMessage.h"
#include "icdrawmessage.h"

class Drevik;
class ICDGenericMessageField;
class ICDUiGenericMessageField;

// One message of an interface: identifier, name, width, direction, period,
// its fields and the raw bytes that carry them.
//
// Pending field values are committed into the bytes (pack), received bytes
// are decoded into the fields (unpack), and pending values can be reverted
// from the committed bytes. As a node of the event tree it counts bus clock
// ticks into due transmissions (2100) or refreshes (3000), commits (2200),
// reverts (2202) and watches for changed fields (2000).
//
// Threads. The dispatcher delivers events; the driver thread decodes under
// the handler's receive lock; setters, automations and scripts commit single
// fields and add or remove fields from any thread.
//  - Commits are serialised by the buffer lock (_lock); the single field of
//    a single-field commit travels with its own commit, never through state
//    another commit could see.
//  - A commit or revert calls the fields' transcoders with that lock held. A
//    transcoder (a script's, say) that commits or reverts this same message
//    on the same thread would wait for itself: such a nested commit is
//    refused at once as a failed one (false, or the commit failure line),
//    changes nothing and leaves its field pending for the next commit; a
//    nested revert does nothing. Other threads still wait for the lock.
//  - The field table is guarded by a reader/writer lock: packing, decoding
//    and every lookup read it; adding and removing fields write it. So a
//    removal waits for the decodes and commits in progress.
//  - Event delivery does not hold that lock while fields are called (their
//    consumers may wait on other threads): it walks a copy of the table, and
//    a field removed meanwhile is skipped. removeMessageField waits while
//    the removed field is being delivered to on another thread, so once it
//    returns the field is never called by the message again.
//  - Delivery calls only the fields that act on the event: those with a UI
//    object registered that acts on it (ICDUiObject::getEventInterest), or
//    of a class with a delivery of its own. The others would only take the
//    event and pass it to nobody. The message's own UI objects are passed by
//    the same way. The copy of the table, the list of acting fields and what
//    they act on are kept by the delivering thread until the shape of the
//    tree changes (ICDUiAbstractItem::shapeEpoch); a change during a
//    delivery makes the rest of that delivery call every field, as a walk of
//    the whole table would.
//  - The refresh (ICD_EVENT_UPDATEUI) reaches the fields whose objects take
//    every refresh, and those whose objects take it only on a change
//    (kRefreshWhenShownChanged) when the field was marked since the last
//    refresh (a field marks each change of its value, reception or
//    reservation), when the message itself was (then every field may have
//    changed), or when the tree changed shape since.
class ICDMessage : public ICDNamedItem, public ICDUiMessage, public ICDRawMessage {
public:
    ICDMessage(unsigned int id, std::string name, unsigned long long bits, bool periodic, bool isRequest);

    bool consumeICDEvent(unsigned int event, unsigned long seq) override;
    ~ICDMessage() override;
    // Notes a field change raised while the message is part of an interface
    // (see commitInitialValues), then passes the event up.
    void raiseICDEvent(unsigned int event) override;

    // Declared in this order so the message's own slots follow the event
    // item's ones as unpack, pack, setBitStream.
    bool unpack(ICDRawData source, bool onlyPendingWritable) override;
    bool pack(ICDRawData target) override;
    // Applies the order and unit to the buffer and to every field; answers
    // whether the byte length is a whole number of units.
    bool setBitStream(_icd_endianness e, _icd_stream_format f) override;

    // Field table. Adding refuses (false) null, a field beyond the message's
    // width, a non-spare field whose name is taken, an overlapping field, a
    // field that would hold a bit of the message's bytes that another one
    // holds (big-endian fields can, without overlapping), and a field
    // without a name. A 0-bit field goes first, any other last.
    bool addMessageField(ICDGenericMessageField* field);
    bool removeMessageField(ICDGenericMessageField* field);
    bool removeMessageField(unsigned int index);
    ICDGenericMessageField* getMessageField(unsigned int index);
    ICDGenericMessageField* findMessageField(std::string name);
    unsigned int indexOf(ICDGenericMessageField* field);  // 0xFFFFFFFF when absent
    std::size_t size();

    _icd_rawdata_error getLastRawDataError() const { return _last_error.load(); }
    ICDRawData getRawData() const { return _raw; }
    // A copy of the committed bytes taken under the buffer lock: what a
    // reader on another thread than the committing one should use, so it
    // never sees a commit half-way. A transcoder inside a commit of this
    // message gets the bytes as they were before that commit.
    std::vector<unsigned char> getCommittedBytes();

    // Commits every pending field (no-op for a request message). False when
    // the commit failed (the failure line is printed; nothing reaches the
    // bytes and every pending value stays pending) or was refused inside a
    // conversion of this message.
    // A successful commit makes an aperiodic transmit message due for the
    // next transmit cycle; a periodic one keeps the due flag its ticks set.
    bool commitChanges();
    // Commits one field alone; null commits every pending field. False for a
    // request message or when the field fails to encode (its value stays
    // pending, as every other one).
    bool commitSingleField(ICDGenericMessageField* field);
    // The first start of the bus: the value of every field goes into the
    // committed bytes, so that the first frame carries what the fields
    // show. The description's values are thereby committed and nothing is
    // due. A message one of whose fields changed after the message joined
    // its interface (a user's or a script's value, set and perhaps committed
    // while the bus was not started) owes those values to the next commit:
    // a field still pending keeps its initial value in the bytes (see
    // keepInitialValues) and stays pending, and a message that was due has
    // its fields made pending again. The fields that failed to encode are
    // added to `unencodable`; their bits stay as they were.
    // With `reasons`, the reason each unencodable field's encoding gave
    // (empty when it gave none), in the same order.
    void commitInitialValues(std::vector<ICDGenericMessageField*>* unencodable,
                             std::vector<std::string>* reasons = nullptr);
    // The values the fields hold as the message joins its interface (their
    // range minimum, or the description's default) go into the committed
    // bytes, so that they are there before the first start: a revert then
    // takes them back, and a value set but not committed before the start
    // leaves them in the first frames. Null: every field; else that one.
    // Nothing once the initial values are committed, nor for a request
    // message.
    void keepInitialValues(ICDGenericMessageField* only = nullptr);
    // Every writable field holding a pending value takes back its committed
    // value. A message due keeps its due flag: its committed bytes have not
    // gone out yet, and the next transmit cycle sends them.
    void revertChanges();
    void flushChanges();
    void touch();
    void enulateChanges();
    void setRequested(bool requested);
    bool isRequested() const { return _requested.load(); }
    // For the transmit and request cycles: takes the due flag, answering
    // whether the message was due. With `committedBytes`, the committed
    // bytes are copied in the same step, under the buffer lock: a commit
    // made on another thread is then either in the bytes copied or makes
    // the message due again for the next cycle, and nothing committed after
    // the flag was taken slips into the copy.
    bool takeRequest(std::vector<unsigned char>* committedBytes = nullptr);
    // After the transmit cycle sent the message: an aperiodic message is no
    // longer changed, unless a field holds a value set since its commit.
    // Unlike flushChanges, no pending value is dropped: its own commit sends
    // it.
    void clearChangesAfterSend();
    // After the driver refused a frame of the message: what the frame
    // carried is owed to the bus, so the next commit makes the message due
    // again (the message stays changed).
    void keepChangesAfterFailedSend();
    // Whether a frame the driver refused is still owed to the bus: from the
    // refusal until a frame of the message is sent.
    bool owesRefusedFrame() const { return _owes_refused_frame.load(); }
    // Whether a field's value never reached the bytes because its encoding
    // could not write it (a plug-in encoding that is not installed, say):
    // from the first start until that field packs. Such a message is not
    // put on the bus, whose frame would carry bits that are not its value.
    bool holdsUnwrittenField();
    // The name of the first such field (empty when there is none).
    std::string unwrittenFieldName();
    // True once for the message: whether to tell that it was not sent for
    // an unwritten field.
    bool firstUnsentForUnwrittenField() { return !_told_unwritten.exchange(true); }
    // Whether the calling thread is inside a conversion (a transcoder) of
    // this message: a call that waits for the commit in progress would then
    // wait for itself.
    bool convertingHere() const { return convertingOnThisThread(); }
    // Whether any field holds a value not yet committed: the pending mark,
    // which the fields set as they become pending and which whoever clears
    // flags settles, so the fields are not looked at (see _pending_mark).
    bool anyFieldPending() const { return (_pending_mark.load() & 1u) != 0; }
    // The same, looking at the flags when the mark is clear: what decides to
    // skip work asks this, since a setter whose flag is set may not have set
    // the mark yet (see _pending_mark).
    bool holdsPendingField();
    // Whether a field holds a value set since the message joined its
    // interface and not committed yet: the description's own values, which
    // the first start commits, do not count.
    bool anySetValuePending()
    {
        return (_initial_values_committed.load() || _changed_in_interface.load()) && anyFieldPending();
    }

    // Period and bus clock in microseconds (32-bit). A period of 0 or
    // 0xFFFFFFFF makes the message aperiodic. A period shorter than the bus
    // clock is raised to it: the message is due on every tick.
    void setUsPeriodTime(unsigned long us);
    void setBusClockPeriodTime(unsigned long us);
    void set_periodicity();
    // A reception counted; noted at the handler while objects of the
    // message look only at its own receptions (kReceptionOfItsMessage).
    void updateMsgReceived()
    {
        bumpCounter(_msg_received);
        if (_notes_receptions.load())
            noteAwaited(kAwaitsReception);
    }
    void updateMsgSent() { bumpCounter(_msg_sent); }
    // A transmit cycle that found the bus running could not send the
    // message (the driver refused it, e.g. its output could not be written).
    void updateMsgSendFailed() { bumpCounter(_msg_send_failed); }

    unsigned int getId() const { return _id; }
    unsigned long getUsPeriodTime() const { return _us_period.load(); }
    bool isPeriodic() const { return _periodic.load(); }
    bool hasChanges() const { return _dirty.load(); }
    bool isVirtual() const { return _virtual.load(); }
    void setVirtual(bool isVirtual) { _virtual.store(isVirtual); }
    int getPriority() const { return _priority.load(); }
    void setPriority(int priority) { _priority.store(priority); }
    int getMsgReceived() const { return _msg_received.load(); }
    int getMsgSent() const { return _msg_sent.load(); }
    int getMsgSendFailed() const { return _msg_send_failed.load(); }

    // Whether the message itself reacts to the event (ticks, bus start,
    // field changes, commit, revert).
    static bool reactsTo(unsigned int event);
    // The events on which delivering to the message would call anybody
    // besides the message itself: what its UI objects and its acting fields
    // act on, together; every event for a class with a delivery of its own.
    // The handler passes the message by for the others (0: for every event it
    // does not react to itself). Delivering thread only.
    EventInterest getDeliveryInterest();
    // Whether the message counted a reception since the reception event
    // (ICD_EVENT_ONRECEIVEDMESSAGE) last reached it: whether its objects
    // that act only on their own message's receptions would be called
    // (kReceptionOfItsMessage). Delivering thread only.
    bool receivedSinceReceptionEvent() const { return _msg_received.load() != _reception_seen; }

    // Bookkeeping that spares the handler a walk of its whole table.
    // `field` of the table became pending (its flag set by an exchange that
    // saw it clear). Inline: it comes with every field change, and usually
    // finds the mark set and the notes made already.
    void fieldBecamePending(const ICDUiGenericMessageField* field)
    {
        const std::uint32_t mark = _pending_mark.load();
        if ((mark & 1u) == 0 || !awaitedNoted())
            markPending(field, mark);
    }
    // A field's flag was cleared on its own, not by the message (which
    // settles once after clearing many): the mark is settled.
    void fieldCleared() { settlePending(false); }
    // The message joins or leaves the table of `handler`: its handler then
    // counts it among the messages holding pending values or owing a frame,
    // and hears when it may react to a field change or a commit (below).
    void joinHandler(Drevik* handler);
    void leaveHandler();
    // What a message may have to do that the handler is told of: react to
    // a field change (a field became pending since it last heard one),
    // commit (it is changed, or a field is pending), be sent (a transmit
    // message became due), or hand a reception to objects that look only at
    // its own (it counted one). The handler delivers the field change, the
    // commit and the reception to the messages it was told of, besides the
    // ones whose objects act on every such event, and the transmit cycle
    // looks only at the due ones; the note is taken before, and a change
    // made afterwards notes the message again.
    enum Awaited { kAwaitsFieldChange = 0, kAwaitsCommit = 1, kAwaitsSend = 2, kAwaitsReception = 3 };
    void takeAwaitedNote(Awaited what) { _awaits[what].store(false); }

private:
    using FieldList = std::vector<ICDGenericMessageField*>;

    static void bumpCounter(std::atomic<std::int32_t>& counter);
    void recomputeCycles();
    void requestAfterCommit();
    // Packs the pending fields (or `single`) into `target`; with `request`,
    // a commit into the message's own bytes, which makes it due while the
    // buffer lock is still held.
    bool packFields(ICDRawData target, ICDGenericMessageField* single, bool request = false);
    bool decodeFields(ICDRawData source, bool onlyPendingWritable);
    bool encodePending(ICDGenericMessageField* single);
    // "interface 'I' message 'M'", or "message 'M'" before it joins one.
    std::string whereTold();
    // Tells a failure of this message whole, once; the same failure again
    // is counted by its interface until the bus stops (before the message
    // joins one, it is told each time). `counted` is the count line up to
    // the number. False when counted.
    bool tellFailure(const std::string& key, const std::string& line, const std::string& counted,
                     const std::string& reason);
    void tellUnpackFailure(const std::string& field, const std::string& reason);
    bool convertingOnThisThread() const;
    void tableChanged();
    void refreshActingFields(std::uint64_t epoch);
    bool takeEvent(unsigned int event, unsigned long seq, EventInterest wanted);
    bool deliverToFields(unsigned int event, unsigned long seq, EventInterest wanted);
    bool deliverRefreshToFields(unsigned long seq);
    // How deliverToField treats a field's shown-state marks: not a refresh;
    // a refresh that calls the field anyway; one that calls it when marked.
    enum class Refresh { None, Always, IfMarked };
    bool deliverToField(ICDGenericMessageField* field, std::uint64_t generation, unsigned int event,
                        unsigned long seq, Refresh refresh = Refresh::None);
    bool deliverToEveryField(unsigned int event, unsigned long seq);
    bool stillHeld(ICDGenericMessageField* field);
    void waitUntilNotDelivering(ICDGenericMessageField* field);
    void noteDeliveringThread();
    void react(unsigned int event);
    // Sets _dirty, and tells the handler the message has something to commit.
    // Inline, as the two below: every commit comes this way.
    void markDirty()
    {
        _dirty.store(true);
        noteAwaited(kAwaitsCommit);
    }
    // A transmit message due for sending tells the handler, whose transmit
    // cycle then looks at it (see Drevik::takeDueMessages).
    void markRequested()
    {
        _requested.store(true);
        if (!_is_request)
            noteAwaited(kAwaitsSend);
    }
    // Tells the handler whether the message holds a pending field, when
    // that changed since it was last told (under _report_lock).
    void reportPendingLocked();
    // The same, taking the report lock; nothing outside a handler.
    void reportPending();
    // The slow way of fieldBecamePending: sets the mark and makes the notes.
    void markPending(const ICDUiGenericMessageField* field, std::uint32_t seen);
    // After flags were cleared: clears a set pending mark when no flag is
    // set any more, and tells the handler; nothing otherwise. `tableHeld`:
    // the caller holds _fields_lock.
    void settlePending(bool tableHeld);
    // Clears the mark before a walk that takes every pending flag (see
    // encodePending); true when it was set.
    bool clearPendingMark();
    // Whether a flag is set, looking at every one (table lock held, or
    // `tableHeld` false to take it).
    bool anyFlagSetLocked();
    bool anyFlagSet(bool tableHeld);
    // Whether both notes a field change makes are made, or there is nobody
    // to note at (outside a handler nobody takes notes; joinHandler notes
    // what it finds).
    bool awaitedNoted() const
    {
        return _report_to.load() == nullptr ||
               (_awaits[kAwaitsFieldChange].load() && _awaits[kAwaitsCommit].load());
    }
    // Inline: each commit and field change asks, and usually finds the note
    // made already or nobody to note at.
    void noteAwaited(Awaited what)
    {
        if (!_awaits[what].load() && _report_to.load() != nullptr)
            noteAwaitedLocking(what);
    }
    void noteAwaitedLocking(Awaited what);

    const std::uint32_t _id;
    std::atomic<std::uint32_t> _us_period{0x7fffffff};
    std::atomic<bool> _periodic;
    std::atomic<bool> _dirty{false};
    std::atomic<bool> _requested{false};
    ICDIndexedContainer<ICDGenericMessageField> _fields;
    std::atomic<std::int32_t> _msg_received{0};
    std::atomic<std::int32_t> _msg_sent{0};
    std::atomic<std::int32_t> _msg_send_failed{0};
    std::atomic<std::int32_t> _priority{0};
    std::atomic<bool> _virtual{false};
    ICDGenericMessageField* _single_field = nullptr;  // under _lock, for one commit
    std::string _unencoded_field;  // under _lock: the field the last pack failed on
    std::string _unencoded_reason;  // under _lock: why, as its encoding said
    std::atomic<_icd_rawdata_error> _last_error{ICD_RAWDATA__OK};
    std::atomic<std::uint32_t> _cycles{0xFFFFFFFF};
    std::atomic<std::uint32_t> _tick{0};
    std::atomic<std::uint32_t> _bus_clock_period{0xFFFFFFFF};
    // A field changed after the message joined its interface: the
    // description's values are set before it joins.
    std::atomic<bool> _changed_in_interface{false};
    // The first start has put the initial values into the bytes.
    std::atomic<bool> _initial_values_committed{false};
    std::atomic<bool> _owes_refused_frame{false};
    // The pending mark: bit 0 is set while a field of the table may hold a
    // pending value; the bits above count the clears of the bit. A field
    // becoming pending sets its flag, then looks at the mark and sets the
    // bit when clear. A settling that finds no flag set clears the bit,
    // counting the clear, then looks at every flag again and sets the bit
    // when one is, unless another clear came in between (whose look is as
    // late); a commit clears it before the walk that takes every flag. All
    // sequentially consistent, so either the setter sees the bit cleared
    // and sets it, or the look after the clear finds its flag: the bit stays
    // clear with a flag set only for a moment (a setter's, or a settling's
    // between its clear and its second look), which is why what skips work
    // asks holdsPendingField. A setter whose flag a commit took while it set
    // the bit settles again, so no bit stays set for a flag already taken. A
    // field change costs no read-modify-write beyond its own flag's, and a
    // commit none per field.
    std::atomic<std::uint32_t> _pending_mark{0};
    // Guards the handler the message reports to, and orders what it reports
    // (a leaf but for the handler's own note lock).
    std::mutex _report_lock;
    std::atomic<Drevik*> _report_to{nullptr};  // written under _report_lock
    bool _reported_pending = false;  // under _report_lock: told _report_to it holds one
    // Noted at the handler and not yet taken (see Awaited).
    std::atomic<bool> _awaits[4] = {{false}, {false}, {false}, {false}};
    // Whether the objects of the message look only at its own receptions,
    // as the delivering thread last learnt it: receptions are then noted.
    std::atomic<bool> _notes_receptions{false};
    // Fields whose value could not be written at the first start, until
    // they pack (under _unwritten_lock, a leaf lock).
    std::mutex _unwritten_lock;
    FieldList _unwritten;
    std::atomic<bool> _has_unwritten{false};
    std::atomic<bool> _told_unwritten{false};
    void forgetUnwritten(ICDGenericMessageField* field);

    // Field table guard.
    std::shared_mutex _fields_lock;
    std::atomic<std::uint64_t> _field_generation{0};   // bumped by every table change
    // What event delivery knows of the table; delivering thread only.
    FieldList _walk_fields;                     // copy of the table at _walk_generation
    std::uint64_t _walk_generation = 0;
    std::vector<std::uint32_t> _acting_fields;  // positions in _walk_fields
    std::vector<EventInterest> _acting_interest;  // what each acting field's objects act on
    EventInterest _ui_interest = kEveryEvent;        // what the message's own objects act on
    EventInterest _delivery_interest = kEveryEvent;  // the two together
    std::uint64_t _acting_epoch = ~std::uint64_t(0);  // shape epoch they were found at
    std::uint64_t _refreshed_epoch = ~std::uint64_t(0);  // shape epoch of the last refresh
    std::int32_t _reception_seen = 0;  // _msg_received when the reception event last came
    unsigned int _walk_depth = 0;               // deliveries in progress on the thread
    // The field being delivered an event right now, and by which thread.
    std::atomic<ICDGenericMessageField*> _delivering{nullptr};
    std::atomic<std::thread::id> _delivering_thread{};
    std::mutex _delivery_lock;
    std::condition_variable _delivery_done;
    std::atomic<int> _removers_waiting{0};
    // Fields a commit has taken the pending flag from (under _lock).
    FieldList _packed_fields;
    // The thread holding _lock while it calls the fields' transcoders (a
    // commit or a revert); no thread otherwise.
    std::atomic<std::thread::id> _converting_thread{};
};

#endif  // ICDMESSAGE_H
