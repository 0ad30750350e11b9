#ifndef DREVIK_H
#define DREVIK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "ICDBusErrorReports.h"
#include "ICDFailureTally.h"
#include "ICDFieldCodes.h"  // the handler layout codes ICD_UIDISPLAY__ALL_TAB to __BY_IOTYPE
#include "ICDMessageContainer.h"
#include "ICDNamedItem.h"
#include "ICDUiHandler.h"
#include "GenericBusEqp.h"

class ICDAbstractFactory;
class ICDMessage;

// The root object of one interface.
//
// It owns the message table (not the messages), is the root of the
// interface's event tree and, through ICDUiHandler, owns the interface's
// event queue and dispatcher thread. As the bus driver's equipment
// (IGenericBusEqp) it turns clock ticks, received messages, bus errors and
// state requests into ICD events. It also keeps the interface-level settings
// of the description file, the bus clock period, the text of every error met
// while reading the description and the text of the last bus error.
//
// Threads.
//  - Driver threads call the four callbacks at any time once a driver is
//    bound. OnMessageReceive decodes under the receive lock, which nothing
//    else takes but the dispatcher thread when it serves a virtual request
//    message; the other three only queue events.
//  - consumeICDEvent runs on the dispatcher thread.
//  - The message table is filled on the main thread before a driver is bound
//    and only read afterwards, so it takes no lock; neither do the keyword
//    setters and the parse error text, which belong to the description read.
//  - The last bus error text and the list of last sent messages are written
//    by one thread and read by others: each has its own small lock.
class Drevik : public ICDNamedItem, public ICDUiHandler, public IGenericBusEqp {
public:
    explicit Drevik(std::string name);
    // Stops and joins the dispatcher before anything of the handler goes;
    // the messages stay alive.
    ~Drevik() override;

    // Run on the dispatcher thread: the item delivery (sequence check, then
    // the registered UI objects), the first-start commit, then every message
    // in table order. Clock ticks reach the messages only after the first
    // ICD_EVENT_ONBUSSTARTED.
    bool consumeICDEvent(unsigned int event, unsigned long seq) override;
    // The initial values of every message go into its committed bytes
    // (ICDMessage::commitInitialValues), once in the handler's life: at the
    // first ICD_EVENT_ONBUSSTARTED, or earlier when a caller that is about
    // to send cannot wait for the dispatcher to take that event. A field
    // whose value cannot be encoded is named on the error stream. Any thread.
    void commitInitialValues();
    // "all_tab", "all_vertical", "all_horizontal" or "by_iotype", any case.
    bool setPreferredUiRapresentation(std::string word) override;

    // IGenericBusEqp.
    // Decodes the bytes into the message of that identifier (every field)
    // and queues ICD_EVENT_ONRECEIVEDMESSAGE. False, silently, for an unknown
    // identifier; false with an "Error on recv: " line on the standard error
    // stream when decoding fails.
    bool OnMessageReceive(unsigned int id, unsigned char* data, unsigned short length) override;
    // Queues ICD_EVENT_ONBUSCLOCK.
    void OnBusClock() override;
    // Keeps the text as the last one, then queues 1004 + severity (nothing
    // for a severity outside 0 to 3) with the error's own report (its text,
    // severity and the driver's error counter now), which the consumers of
    // that event read through busErrorInDelivery().
    void OnBusError(std::string text, _bus_error_severity severity) override;
    // Where OnBusError reads the driver's error counter; the bus object that
    // binds the handler sets it. An empty function reads -1. Any thread.
    void setBusErrorCounter(std::function<std::int32_t()> counter);
    // The bus error whose event (1004-1007) is being delivered, as it was
    // raised. An event raised as a plain event carries the last text and the
    // counter at its delivery. Dispatcher thread, during that delivery.
    const ICDBusErrorReport& busErrorInDelivery() const { return _error_in_delivery; }
    // Queues 4000 + request (nothing for a request outside 0 to 2).
    void OnChangeStateRequest(_eqp_state_request request) override;
    _icd_endianness GetEndianness() override;
    _icd_stream_format GetStreamFormat() override;
    // Stores the period (microseconds, 32-bit) and hands it to every periodic
    // message, which recomputes its ticks per period.
    virtual void setBusClockPeriod(unsigned long us);
    unsigned long getBusClockPeriod() const;

    // Message table. addMessage refuses null, a duplicate identifier or name,
    // a message whose length is not a whole number of stream units, and an
    // empty name; on success the handler becomes the message's parent item
    // and the message gets the handler's byte order and stream unit.
    bool addMessage(ICDMessage* m);
    bool removeMessage(unsigned int index);
    bool removeMessage(ICDMessage* m);
    ICDMessage* findMessage(std::string name);
    ICDMessage* findMessageById(unsigned int id);
    ICDMessage* getMessage(unsigned int index);
    std::size_t size();
    int indexOf(ICDMessage* m);  // -1 when the name is not in the table
    // In table order, every message whose changed (dirty) flag is set.
    std::vector<ICDMessage*> getChangedMessages();
    // Whether a transmit message holds a field with a value not committed
    // yet; before the first start, the description's own values do not
    // count (ICDMessage::anySetValuePending). Read off counts the messages
    // keep, without asking each message once the bus has started.
    bool anySetValuePending();
    // Whether a transmit message holds a pending field, the description's
    // own values before the first start included.
    bool anyTransmitFieldPending() const { return _pending_messages.load() > 0; }
    // Whether a transmit message owes the bus a frame its driver refused
    // (ICDMessage::owesRefusedFrame), off a count the messages keep.
    bool anyMessageOwesFrame() const { return _owing_messages.load() > 0; }
    // Called by the messages of the table, under their report lock (see
    // ICDMessage::joinHandler): a transmit message came to hold a pending
    // field (+1) or no longer does (-1); came to owe a frame or no longer
    // does; may react to a field change or a commit (what: an
    // ICDMessage::Awaited), which delivers those events to it.
    void countPendingMessage(int delta) { _pending_messages.fetch_add(delta); }
    void countOwingMessage(int delta) { _owing_messages.fetch_add(delta); }
    void noteAwaitingMessage(ICDMessage* m, int what);
    // For the transmit cycle: the transmit messages of the table that became
    // due since the last call (ICDMessage::setRequested and the like), in
    // table order, their notes taken. Whether each is still due is for the
    // cycle to take (ICDMessage::takeRequest). A message that becomes due
    // afterwards is in the next call's answer.
    std::vector<ICDMessage*> takeDueMessages();
    // Whether a transmit message that goes on the bus (not virtual) is due
    // and waits for a transmit cycle: its committed bytes have not gone out.
    // Any thread; the notes are not taken.
    bool anyTransmitDue();
    // Called when a message is marked for the refresh while none was: a
    // refresh would now show something (see ICDUiAbstractItem, Shown-state
    // marks). The form's binder paces its refreshes with it while no timer
    // runs. It is called on whichever thread marks (a setter, a driver, the
    // dispatcher), under a lock that this setter takes too: once a call
    // with an empty function returns, the listener is never called again.
    // The listener must not wait for anything.
    void setShownChangeListener(std::function<void()> listener);
    // The message of the last successful OnMessageReceive; null before.
    ICDMessage* getLastReceivedMessage() const;

    // The messages sent by the last transmit cycle that found the bus
    // started. The bus UI object empties the list at the start of each such
    // cycle and appends every message it sends; others read copies.
    std::vector<ICDMessage*> getLastSentMessages();
    void clearLastSentMessages();
    void appendLastSentMessage(ICDMessage* m);

    // Keyword setters: the word, in any case, must be one of the setter's
    // keywords. Otherwise a handler error record and the "is not in range"
    // text are appended to the parse error text, the value is unchanged and
    // the answer is false. Byte order: "littleendian" 0, "bigendian" 1;
    // stream unit: "byte" 8, "word" 16, "dword" 32. Both are applied to a
    // message when it is added, so set them first.
    bool setEndianness(std::string word);
    bool setStreamFormat(std::string word);

    // The last bus error text; empty before the first.
    std::string getBusErrorNotitication();
    // The description file name last given to parseXMLConfig.
    std::string getXMLConfigFileName() const;
    // The root version attribute of the description; empty when absent.
    std::string getVersion() const;

    // Errors of the description, accumulated, never cleared.
    std::string getparseXMLError() const;
    // "Error parsing ICD <name>" and "Detail: <detail>" lines; once a
    // description file was given to parseXMLConfig, an "ICD File: <file>"
    // line follows the first (in every record below too).
    void appendparseXMLHandlerError(std::string detail);
    // As above with an "ICD Message: <message>" line before the detail.
    void appendparseXMLMessageError(std::string message, std::string detail);
    // As above with "ICD Message: " and "ICD Field: " lines.
    void appendparseXMLFieldError(std::string message, std::string field, std::string detail);

    // ASCII lower-casing, byte by byte (independent of the user's locale);
    // other bytes stay.
    static std::string s_tolower(std::string text);
    // Hexadecimal ("0x") or octal (leading zero) text re-printed in decimal;
    // any other text unchanged.
    static std::string s_toBase10(std::string text);

    // Reads the interface description file into this handler: the file name
    // is stored first; false on any error, the reason in getparseXMLError()
    // (except an unreadable file and XML syntax or validation errors, which
    // go to the standard error stream only). Defined with the description
    // reader.
    bool parseXMLConfig(std::string file, ICDAbstractFactory* factory);

    // Failures of this interface that repeat (a reception, a commit failing
    // the same way on every frame): each told once, then counted; the counts
    // are told when the bus stops. Any thread.
    ICDFailureTally& failureTally() { return _failures; }

protected:
    // Written by the description reader.
    std::string _version;
    std::string _xml_config_file_name;

private:
    // Appends the "is not in range" text of a refused keyword: the word as
    // given, then every keyword of the table followed by ", ".
    template <class Table>
    void appendNotInRange(const std::string& word, const Table& table);
    void appendErrorHeader();
    bool deliverToMessagesFrom(std::size_t first, unsigned int event, unsigned long seq);
    bool deliverToSpeakingMessages(unsigned int event, unsigned long seq);
    bool deliverRefresh(unsigned long seq);
    // A reception: to the messages whose objects act on every reception, and
    // to those whose objects act on their own message's only
    // (kReceptionOfItsMessage) when that message counted one since.
    bool deliverReception(unsigned long seq);
    bool deliverToPositions(const std::vector<std::size_t>& positions, unsigned int event, unsigned long seq);
    bool knowDeliveryInterests();
    // A field change or a commit: to the messages that noted they await it
    // and the ones whose objects act on it, in table order.
    bool deliverToAwaitingMessages(unsigned int event, int what, unsigned long seq);
    // The messages noted for `what` (an ICDMessage::Awaited), their notes
    // taken.
    std::vector<ICDMessage*> takeNotes(int what);
    // The positions of the messages whose objects or fields act on `event`,
    // as of the learnt interests.
    const std::vector<std::size_t>& speakingPositions(unsigned int event);
    // The same for any bits of what objects act on.
    const std::vector<std::size_t>& positionsActingOn(ICDUiObject::EventInterest wanted);
    // Forgets the notes of a message leaving the table.
    void forgetAwaitingMessage(ICDMessage* m);
    void leaveTable(ICDMessage* m);
    // A message marked for the refresh: kept until the next one.
    void childShownChange(ICDUiAbstractItem* child) override;

    // Takes the report of the bus error event about to be delivered.
    void takeBusErrorInDelivery(unsigned int event);
    std::int32_t readBusErrorCounter();  // under _bus_error_lock

    std::mutex _bus_error_lock;  // guards the three below
    std::string _bus_error_text;
    ICDBusErrorReports _bus_errors_waiting;
    std::function<std::int32_t()> _bus_error_counter;
    ICDBusErrorReport _error_in_delivery;  // dispatcher thread only
    ICDMessageContainer _messages;
    std::atomic<ICDMessage*> _last_received{nullptr};
    std::mutex _last_sent_lock;  // guards _last_sent
    std::vector<ICDMessage*> _last_sent;
    std::ostringstream _parse_error;
    std::atomic<std::uint32_t> _bus_clock_period{0x7fffffff};
    bool _first_start = true;  // dispatcher thread only
    std::mutex _initial_values_lock;  // guards _initial_values_committed
    bool _initial_values_committed = false;
    // What each message of the table passes on (ICDMessage::
    // getDeliveryInterest) and the position of each message, found at shape
    // epoch _interest_epoch; the epoch of the last refresh. Dispatcher thread
    // only.
    std::vector<ICDUiObject::EventInterest> _interests;
    std::unordered_map<const ICDUiAbstractItem*, std::size_t> _positions;
    std::uint64_t _interest_epoch = ~std::uint64_t(0);
    std::uint64_t _refreshed_epoch = ~std::uint64_t(0);
    unsigned int _delivery_depth = 0;
    // Positions of the messages that act on each event, per event bit, as
    // of _interest_epoch. Dispatcher thread only.
    std::unordered_map<ICDUiObject::EventInterest, std::vector<std::size_t>> _speaking;
    // The shape epoch of the interests the last reception was delivered by.
    std::uint64_t _reception_epoch = ~std::uint64_t(0);
    // Messages noted as awaiting a field change, a commit, a send or a
    // reception (by ICDMessage::Awaited), from any thread; each at most once
    // until its note is taken.
    std::mutex _awaiting_lock;
    std::vector<ICDMessage*> _awaiting[4];
    std::atomic<long> _pending_messages{0};
    std::atomic<long> _owing_messages{0};
    // Messages marked since the last refresh, from any thread.
    std::mutex _marked_lock;
    std::vector<ICDUiAbstractItem*> _marked_messages;
    std::function<void()> _shown_change_listener;  // guarded by _marked_lock
    std::atomic<_icd_endianness> _endianness{ICD_ENDIANNESS__LITTLE};
    std::atomic<_icd_stream_format> _stream_format{ICD_STREAMFORMAT__BYTE};
    std::mutex _receive_lock;
    ICDFailureTally _failures;
};

#endif  // DREVIK_H
