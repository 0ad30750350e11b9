#include "Drevik.h"

#include <algorithm>

#include "icdascii.h"

#include <iostream>
#include <locale>
#include <map>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "icdnumericattribute.h"

namespace {

// Keyword tables, kept in ascending byte order: the "is not in range" text
// lists them in this order.
const std::map<std::string, _icd_endianness>& endiannessWords() {
    static const std::map<std::string, _icd_endianness> words{
        {"bigendian", ICD_ENDIANNESS__BIG},
        {"littleendian", ICD_ENDIANNESS__LITTLE},
    };
    return words;
}

const std::map<std::string, _icd_stream_format>& streamFormatWords() {
    static const std::map<std::string, _icd_stream_format> words{
        {"byte", ICD_STREAMFORMAT__BYTE},
        {"dword", ICD_STREAMFORMAT__DWORD},
        {"word", ICD_STREAMFORMAT__WORD},
    };
    return words;
}

const std::map<std::string, int>& layoutWords() {
    static const std::map<std::string, int> words{
        {"all_horizontal", ICD_UIDISPLAY__ALL_HORIZONTAL},
        {"all_tab", ICD_UIDISPLAY__ALL_TAB},
        {"all_vertical", ICD_UIDISPLAY__ALL_VERTICAL},
        {"by_iotype", ICD_UIDISPLAY__BY_IOTYPE},
    };
    return words;
}

// The reason printed when a received message fails to decode.
const char* receiveErrorReason(_icd_rawdata_error code) {
    switch (code) {
        case ICD_RAWDATA__STREAM_OVERFLOW:
            return "stream overflow";
        case ICD_RAWDATA__STREAM_ENCODING:
            return "stream encoding";
        case ICD_RAWDATA__WRONG_SIZE:
            return "wrong size";
        default:
            return "unknown";
    }
}

constexpr unsigned int kHighestSeverity = BUS_ERROR_HIGH;
constexpr unsigned int kHighestStateRequest = STATE_REQUEST_SUSPEND;

}  // namespace

Drevik::Drevik(std::string name) : ICDNamedItem(name) {
    _preferred_ui_representation = ICD_UIDISPLAY__DEFAULT;
    _parse_error.imbue(std::locale::classic());
}

Drevik::~Drevik() {
    // Deliveries reach the message table and the texts below: no event may
    // run while they are being destroyed.
    stopDispatcher();
}

// ---------------------------------------------------------------- events

bool Drevik::consumeICDEvent(unsigned int event, unsigned long seq) {
    // The initial values are in the bytes before anybody hears of the first
    // start: what a listener of the start commits (an automation's default,
    // say, on the GUI thread) then always comes after them, instead of being
    // taken for one of them or made pending again by them, depending on
    // which thread got there first.
    if (event == ICD_EVENT_ONBUSSTARTED && _first_start) {
        commitInitialValues();
        _first_start = false;
    }
    if (event >= ICD_EVENT_ONBUSERRORNONE && event <= ICD_EVENT_ONBUSERRORHIGH) takeBusErrorInDelivery(event);
    const bool taken = ICDUiHandler::consumeICDEvent(event, seq);
    if (!taken) return false;

    if (event == ICD_EVENT_ONBUSSTOPPED) _failures.tellCounts();
    // Periodic messages start counting ticks only once the bus has started.
    if (event == ICD_EVENT_ONBUSCLOCK && _first_start) return taken;
    if (event == 0) return taken;

    // A field change and a commit reach the messages that noted they await
    // them (the others would do nothing) and those that pass them on; other
    // events the messages react to reach every one of them; any other one
    // only the messages that would pass it to somebody, the refresh only
    // those among them whose objects take every refresh or were marked, and
    // a reception only those whose objects take every reception or whose
    // own reception it may be.
    if (event == ICD_EVENT_ONFIELDCHANGED)
        return deliverToAwaitingMessages(event, ICDMessage::kAwaitsFieldChange, seq) && taken;
    if (event == ICD_EVENT_COMMITCHANGES)
        return deliverToAwaitingMessages(event, ICDMessage::kAwaitsCommit, seq) && taken;
    if (ICDMessage::reactsTo(event)) return deliverToMessagesFrom(0, event, seq) && taken;
    if (event == ICD_EVENT_UPDATEUI) return deliverRefresh(seq) && taken;
    if (event == ICD_EVENT_ONRECEIVEDMESSAGE) return deliverReception(seq) && taken;
    return deliverToSpeakingMessages(event, seq) && taken;
}

// Nothing starts out due for sending: the first frame of every message is
// sent by a tick or a commit, and carries every field's value.
void Drevik::commitInitialValues() {
    std::lock_guard<std::mutex> once(_initial_values_lock);
    if (_initial_values_committed) return;
    _initial_values_committed = true;
    for (std::size_t i = 0; i < _messages.size(); ++i) {
        ICDMessage* message = _messages.getItem(static_cast<unsigned int>(i));
        if (message == nullptr) continue;
        std::vector<ICDGenericMessageField*> unencodable;
        std::vector<std::string> reasons;
        message->commitInitialValues(&unencodable, &reasons);
        for (std::size_t f = 0; f < unencodable.size(); ++f) {
            const std::string& reason = reasons[f];
            std::cerr << ("ERROR:: interface '" + getName() + "' message '" + message->getName() + "' field '" +
                          unencodable[f]->getName() + "': initial value '" + unencodable[f]->get() +
                          "' cannot be encoded" + (reason.empty() ? std::string() : ": " + reason) + "\n")
                      << std::flush;
        }
    }
}

// Every message from position `first` on, in table order; the size is read
// again after each message.
bool Drevik::deliverToMessagesFrom(std::size_t first, unsigned int event, unsigned long seq) {
    ++_delivery_depth;
    bool result = true;
    for (std::size_t i = first; i < _messages.size(); ++i) {
        ICDMessage* message = _messages.getItem(static_cast<unsigned int>(i));
        if (message == nullptr) continue;
        result = message->consumeICDEvent(event, seq) && result;
    }
    --_delivery_depth;
    return result;
}

// What each message of the table would pass on, as of the current shape
// epoch. False when the table is being walked by a delivery further up and
// the shape changed: the caller then walks the whole table.
bool Drevik::knowDeliveryInterests() {
    const std::uint64_t epoch = shapeEpoch();
    if (epoch == _interest_epoch) return true;
    if (_delivery_depth != 0) return false;
    _interests.clear();
    _positions.clear();
    _speaking.clear();
    for (std::size_t i = 0; i < _messages.size(); ++i) {
        ICDMessage* message = _messages.getItem(static_cast<unsigned int>(i));
        _interests.push_back(message != nullptr ? message->getDeliveryInterest() : 0);
        if (message != nullptr) _positions.emplace(static_cast<ICDUiAbstractItem*>(message), i);
    }
    _interest_epoch = epoch;
    return true;
}

const std::vector<std::size_t>& Drevik::speakingPositions(unsigned int event) {
    return positionsActingOn(ICDUiObject::interestIn(event));
}

const std::vector<std::size_t>& Drevik::positionsActingOn(ICDUiObject::EventInterest wanted) {
    auto found = _speaking.find(wanted);
    if (found != _speaking.end()) return found->second;
    std::vector<std::size_t>& targets = _speaking[wanted];
    for (std::size_t i = 0; i < _interests.size(); ++i)
        if ((_interests[i] & wanted) != 0) targets.push_back(i);
    return targets;
}

bool Drevik::deliverToSpeakingMessages(unsigned int event, unsigned long seq) {
    if (!knowDeliveryInterests()) return deliverToMessagesFrom(0, event, seq);
    // A copy: a delivery within this one may learn the interests anew.
    const std::vector<std::size_t> targets = speakingPositions(event);
    return deliverToPositions(targets, event, seq);
}

// A reception event does not say which message came. The messages whose
// objects look only at their own receptions note each reception they count
// (ICDMessage::updateMsgReceived), before its event is queued; the noted
// ones among them are delivered to, instead of all of them for every
// reception of the interface. A message notes only once it is known to want
// it, which the interests learnt anew tell it: after they are, each such
// message is asked whether it counted one since (a reception counted before
// it knew may have gone unnoted).
bool Drevik::deliverReception(unsigned long seq) {
    const unsigned int event = ICD_EVENT_ONRECEIVEDMESSAGE;
    if (!knowDeliveryInterests()) return deliverToMessagesFrom(0, event, seq);
    // A copy: a delivery within this one may learn the interests anew.
    std::vector<std::size_t> targets = speakingPositions(event);
    const std::size_t everyReception = targets.size();
    const ICDUiObject::EventInterest own = ICDUiObject::kReceptionOfItsMessage;
    const std::vector<std::size_t>& looking = positionsActingOn(own);
    if (!looking.empty()) {
        const std::vector<ICDMessage*> noted = takeNotes(ICDMessage::kAwaitsReception);
        if (_reception_epoch != _interest_epoch) {
            for (std::size_t position : looking) {
                ICDMessage* message = _messages.getItem(static_cast<unsigned int>(position));
                if (message != nullptr && message->receivedSinceReceptionEvent()) targets.push_back(position);
            }
        } else {
            for (ICDMessage* message : noted) {
                const auto found = _positions.find(message);
                if (found != _positions.end() && (_interests[found->second] & own) != 0)
                    targets.push_back(found->second);
            }
        }
    }
    _reception_epoch = _interest_epoch;
    if (targets.size() != everyReception) {
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    }
    return deliverToPositions(targets, event, seq);
}

void Drevik::noteAwaitingMessage(ICDMessage* m, int what) {
    std::lock_guard<std::mutex> lock(_awaiting_lock);
    _awaiting[what].push_back(m);
}

void Drevik::forgetAwaitingMessage(ICDMessage* m) {
    std::lock_guard<std::mutex> lock(_awaiting_lock);
    for (std::vector<ICDMessage*>& noted : _awaiting) noted.erase(std::remove(noted.begin(), noted.end(), m), noted.end());
}

std::vector<ICDMessage*> Drevik::takeNotes(int what) {
    std::vector<ICDMessage*> noted;
    {
        std::lock_guard<std::mutex> lock(_awaiting_lock);
        noted.swap(_awaiting[what]);
    }
    const auto awaited = static_cast<ICDMessage::Awaited>(what);
    for (ICDMessage* message : noted) message->takeAwaitedNote(awaited);
    return noted;
}

std::vector<ICDMessage*> Drevik::takeDueMessages() {
    const std::vector<ICDMessage*> noted = takeNotes(ICDMessage::kAwaitsSend);
    std::vector<std::pair<int, ICDMessage*>> ordered;
    ordered.reserve(noted.size());
    for (ICDMessage* message : noted) {
        const int position = _messages.indexOf(message);
        if (position >= 0) ordered.emplace_back(position, message);
    }
    std::sort(ordered.begin(), ordered.end());
    std::vector<ICDMessage*> due;
    due.reserve(ordered.size());
    for (const auto& entry : ordered) due.push_back(entry.second);
    return due;
}

bool Drevik::anyTransmitDue() {
    std::lock_guard<std::mutex> lock(_awaiting_lock);
    for (ICDMessage* message : _awaiting[ICDMessage::kAwaitsSend])
        if (!message->isRequestType() && !message->isVirtual() && message->isRequested()) return true;
    return false;
}

// The notes are taken before any message is delivered to: a change made
// during the delivery notes its message again for the next one. Every
// message noted is in the table (a message leaving it takes its notes out).
bool Drevik::deliverToAwaitingMessages(unsigned int event, int what, unsigned long seq) {
    const std::vector<ICDMessage*> noted = takeNotes(what);
    if (!knowDeliveryInterests()) return deliverToMessagesFrom(0, event, seq);
    std::vector<std::size_t> targets = speakingPositions(event);
    for (ICDMessage* message : noted) {
        const auto found = _positions.find(message);
        if (found != _positions.end()) targets.push_back(found->second);
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return deliverToPositions(targets, event, seq);
}

// Messages whose objects take every refresh, and those whose objects take it
// on a change that were marked since the last refresh (every one of them
// after a change of the tree's shape), in table order.
bool Drevik::deliverRefresh(unsigned long seq) {
    std::vector<ICDUiAbstractItem*> marked;
    {
        std::lock_guard<std::mutex> lock(_marked_lock);
        marked.swap(_marked_messages);
    }
    if (!knowDeliveryInterests()) return deliverToMessagesFrom(0, ICD_EVENT_UPDATEUI, seq);
    const bool reshaped = _refreshed_epoch != _interest_epoch;
    _refreshed_epoch = _interest_epoch;
    const ICDUiObject::EventInterest everyTime = ICDUiObject::interestIn(ICD_EVENT_UPDATEUI);
    const ICDUiObject::EventInterest onChange = ICDUiObject::kRefreshWhenShownChanged;
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < _interests.size(); ++i)
        if ((_interests[i] & everyTime) != 0 || (reshaped && (_interests[i] & onChange) != 0)) targets.push_back(i);
    if (!reshaped) {
        for (ICDUiAbstractItem* message : marked) {
            const auto found = _positions.find(message);
            if (found != _positions.end() && (_interests[found->second] & onChange) != 0)
                targets.push_back(found->second);
        }
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    }
    return deliverToPositions(targets, ICD_EVENT_UPDATEUI, seq);
}

// The messages at `positions` (ascending) of the table as it was when the
// interests were learnt.
bool Drevik::deliverToPositions(const std::vector<std::size_t>& positions, unsigned int event, unsigned long seq) {
    const std::uint64_t epoch = _interest_epoch;
    ++_delivery_depth;
    bool result = true;
    for (std::size_t s = 0; s < positions.size(); ++s) {
        const std::size_t position = positions[s];
        ICDMessage* message = _messages.getItem(static_cast<unsigned int>(position));
        if (message != nullptr) result = message->consumeICDEvent(event, seq) && result;
        if (shapeEpoch() == epoch) continue;
        // The tree changed while the message took the event: every later
        // message is called, so that nothing registered meanwhile is missed.
        result = deliverToMessagesFrom(position + 1, event, seq) && result;
        break;
    }
    --_delivery_depth;
    return result;
}

void Drevik::childShownChange(ICDUiAbstractItem* child) {
    std::lock_guard<std::mutex> lock(_marked_lock);
    const bool first = _marked_messages.empty();
    _marked_messages.push_back(child);
    // Only the first: the list empties at the next refresh, which the
    // listener asks for.
    if (first && _shown_change_listener) _shown_change_listener();
}

void Drevik::setShownChangeListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(_marked_lock);
    _shown_change_listener = std::move(listener);
}

// ------------------------------------------------------- driver callbacks

bool Drevik::OnMessageReceive(unsigned int id, unsigned char* data, unsigned short length) {
    std::lock_guard<std::mutex> lock(_receive_lock);
    ICDMessage* message = findMessageById(id);
    if (message == nullptr) return false;

    ICDRawData source;
    source.data = data;
    source.length = length;
    if (!message->unpack(source, false)) {
        // One write, so that lines of concurrent receptions never interleave;
        // a reception failing the same way on every frame is told once, then
        // counted until the bus stops.
        const std::string line = "Error on recv: " + std::to_string(id) + " ( " +
                                 receiveErrorReason(message->getLastRawDataError()) + " )";
        _failures.tell("recv\x1f" + line, line,
                       {line + " on interface '" + getName() + "': ", " more times, told once"});
        return false;
    }
    _last_received.store(message);
    raiseICDEvent(ICD_EVENT_ONRECEIVEDMESSAGE);
    return true;
}

void Drevik::OnBusClock() { sendICDEvent(ICD_EVENT_ONBUSCLOCK); }

// The report is kept under the same lock its event is queued under: the
// dispatcher, taking it at the delivery, always finds it there.
void Drevik::OnBusError(std::string text, _bus_error_severity severity) {
    std::lock_guard<std::mutex> lock(_bus_error_lock);
    _bus_error_text = text;
    const auto level = static_cast<unsigned int>(severity);
    if (level > kHighestSeverity) return;
    const std::int32_t count = readBusErrorCounter();
    if (const std::uint64_t number = queueBusError(ICD_EVENT_ONBUSERRORNONE + level))
        _bus_errors_waiting.keep(number, {std::move(text), severity, count});
}

void Drevik::setBusErrorCounter(std::function<std::int32_t()> counter) {
    std::lock_guard<std::mutex> lock(_bus_error_lock);
    _bus_error_counter = std::move(counter);
}

std::int32_t Drevik::readBusErrorCounter() { return _bus_error_counter ? _bus_error_counter() : -1; }

void Drevik::takeBusErrorInDelivery(unsigned int event) {
    std::lock_guard<std::mutex> lock(_bus_error_lock);
    if (_bus_errors_waiting.take(busErrorNumberInDelivery(), &_error_in_delivery)) return;
    _error_in_delivery = {_bus_error_text, static_cast<_bus_error_severity>(event - ICD_EVENT_ONBUSERRORNONE),
                          readBusErrorCounter()};
}

void Drevik::OnChangeStateRequest(_eqp_state_request request) {
    const auto code = static_cast<unsigned int>(request);
    if (code <= kHighestStateRequest) sendICDEvent(ICD_EVENT_ONRESUMEREQUEST + code);
}

_icd_endianness Drevik::GetEndianness() { return _endianness.load(); }

_icd_stream_format Drevik::GetStreamFormat() { return _stream_format.load(); }

void Drevik::setBusClockPeriod(unsigned long us) {
    const auto period = static_cast<std::uint32_t>(us);
    _bus_clock_period.store(period);
    for (std::size_t i = 0; i < _messages.size(); ++i) {
        ICDMessage* message = _messages.getItem(static_cast<unsigned int>(i));
        if (message != nullptr && message->isPeriodic()) message->setBusClockPeriodTime(period);
    }
}

unsigned long Drevik::getBusClockPeriod() const { return _bus_clock_period.load(); }

// ---------------------------------------------------------- message table

bool Drevik::addMessage(ICDMessage* m) {
    if (m == nullptr) return false;
    if (findMessageById(m->getId()) != nullptr) return false;
    if (findMessage(m->getName()) != nullptr) return false;
    if (!m->setBitStream(_endianness.load(), _stream_format.load())) return false;
    // Before the table takes it: a refusal for an empty name keeps the link,
    // harmlessly, as the message then raises into this handler's queue.
    m->setParentItem(this);
    const bool added = _messages.addItem(m, false);
    if (added) m->joinHandler(this);
    shapeChanged();
    // Its fields are whole now, in the interface's byte order: their
    // initial values go into its bytes.
    if (added) m->keepInitialValues();
    return added;
}

bool Drevik::removeMessage(unsigned int index) {
    ICDMessage* m = _messages.getItem(index);
    const bool removed = _messages.removeItem(index);
    if (removed && m != nullptr) leaveTable(m);
    shapeChanged();
    return removed;
}

bool Drevik::removeMessage(ICDMessage* m) {
    const bool removed = _messages.removeItem(m);
    if (removed && m != nullptr) leaveTable(m);
    shapeChanged();
    return removed;
}

// After the message reports nothing more here, its notes go.
void Drevik::leaveTable(ICDMessage* m) {
    m->leaveHandler();
    forgetAwaitingMessage(m);
}

ICDMessage* Drevik::findMessage(std::string name) { return _messages.findItem(name); }

ICDMessage* Drevik::findMessageById(unsigned int id) {
    // The index keys identifiers as signed 32-bit numbers, on insertion too.
    return _messages.findItemById(static_cast<std::int32_t>(id));
}

ICDMessage* Drevik::getMessage(unsigned int index) { return _messages.getItem(index); }

std::size_t Drevik::size() { return _messages.size(); }

int Drevik::indexOf(ICDMessage* m) { return _messages.indexOf(m); }

std::vector<ICDMessage*> Drevik::getChangedMessages() {
    std::vector<ICDMessage*> changed;
    for (std::size_t i = 0; i < _messages.size(); ++i) {
        ICDMessage* message = _messages.getItem(static_cast<unsigned int>(i));
        if (message != nullptr && message->hasChanges()) changed.push_back(message);
    }
    return changed;
}

bool Drevik::anySetValuePending() {
    if (!anyTransmitFieldPending()) return false;
    // Once the first start committed the description's values, a pending
    // field holds a value somebody set.
    {
        std::lock_guard<std::mutex> once(_initial_values_lock);
        if (_initial_values_committed) return true;
    }
    for (std::size_t i = 0; i < _messages.size(); ++i) {
        ICDMessage* message = _messages.getItem(static_cast<unsigned int>(i));
        if (message != nullptr && !message->isRequestType() && message->anySetValuePending()) return true;
    }
    return false;
}

ICDMessage* Drevik::getLastReceivedMessage() const { return _last_received.load(); }

std::vector<ICDMessage*> Drevik::getLastSentMessages() {
    std::lock_guard<std::mutex> lock(_last_sent_lock);
    return _last_sent;
}

void Drevik::clearLastSentMessages() {
    std::lock_guard<std::mutex> lock(_last_sent_lock);
    _last_sent.clear();
}

void Drevik::appendLastSentMessage(ICDMessage* m) {
    std::lock_guard<std::mutex> lock(_last_sent_lock);
    _last_sent.push_back(m);
}

// ------------------------------------------------------ keyword settings

template <class Table>
void Drevik::appendNotInRange(const std::string& word, const Table& table) {
    // No line end: a following record starts right after the "]".
    _parse_error << word << " is not in range [ ";
    for (const auto& entry : table) _parse_error << entry.first << ", ";
    _parse_error << "]";
}

bool Drevik::setEndianness(std::string word) {
    const auto& table = endiannessWords();
    const auto found = table.find(s_tolower(word));
    if (found == table.end()) {
        appendparseXMLHandlerError("endianness");
        appendNotInRange(word, table);
        return false;
    }
    _endianness.store(found->second);
    return true;
}

bool Drevik::setStreamFormat(std::string word) {
    const auto& table = streamFormatWords();
    const auto found = table.find(s_tolower(word));
    if (found == table.end()) {
        appendparseXMLHandlerError("streamformat");
        appendNotInRange(word, table);
        return false;
    }
    _stream_format.store(found->second);
    return true;
}

bool Drevik::setPreferredUiRapresentation(std::string word) {
    const auto& table = layoutWords();
    const auto found = table.find(s_tolower(word));
    if (found == table.end()) {
        appendparseXMLHandlerError("ui");
        appendNotInRange(word, table);
        return false;
    }
    _preferred_ui_representation = found->second;
    return true;
}

// ------------------------------------------------------------------ texts

std::string Drevik::getBusErrorNotitication() {
    std::lock_guard<std::mutex> lock(_bus_error_lock);
    return _bus_error_text;
}

std::string Drevik::getXMLConfigFileName() const { return _xml_config_file_name; }

std::string Drevik::getVersion() const { return _version; }

std::string Drevik::getparseXMLError() const { return _parse_error.str(); }

// Once a description was given, every record names its file, so that a
// session of many interfaces tells which file to mend.
void Drevik::appendErrorHeader() {
    _parse_error << "Error parsing ICD " << getName() << "\n";
    if (!_xml_config_file_name.empty()) _parse_error << "ICD File: " << _xml_config_file_name << "\n";
}

void Drevik::appendparseXMLHandlerError(std::string detail) {
    appendErrorHeader();
    _parse_error << "Detail: " << detail << "\n";
}

void Drevik::appendparseXMLMessageError(std::string message, std::string detail) {
    appendErrorHeader();
    _parse_error << "ICD Message: " << message << "\n";
    _parse_error << "Detail: " << detail << "\n";
}

void Drevik::appendparseXMLFieldError(std::string message, std::string field, std::string detail) {
    appendErrorHeader();
    _parse_error << "ICD Message: " << message << "\n";
    _parse_error << "ICD Field: " << field << "\n";
    _parse_error << "Detail: " << detail << "\n";
}

std::string Drevik::s_tolower(std::string text) { return icd_ascii_lower(std::move(text)); }

std::string Drevik::s_toBase10(std::string text) { return icd_to_base10(std::move(text)); }
