#ifndef STUBEVENTTREE_H
#define STUBEVENTTREE_H

// Small stand-ins for the handler, messages and fields of an interface, built
// on the event tree classes the way the real ones are: each override runs its
// base's delivery first and acts only when it takes the event. They record
// every delivery they take into a Trace, so tests can check who got which
// event, with which sequence number, in which order and on which thread.
// Shared by the tests and the benchmark.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ICDUiGenericMessageField.h"
#include "ICDUiHandler.h"
#include "ICDUiMessage.h"
#include "ICDUiObject.h"

namespace stub {

struct Visit {
    std::string who;
    unsigned int event;
    unsigned long sequence;
    std::thread::id thread;
    bool operator==(const Visit& o) const {
        return who == o.who && event == o.event && sequence == o.sequence;
    }
};

// A log of visits that other threads can wait on.
class Trace {
public:
    void add(const std::string& who, unsigned int event, unsigned long sequence) {
        std::lock_guard<std::mutex> lock(_lock);
        _visits.push_back({who, event, sequence, std::this_thread::get_id()});
        _changed.notify_all();
    }

    // Waits until pred(visits) holds; false on time-out.
    bool waitUntil(const std::function<bool(const std::vector<Visit>&)>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, timeout, [&] { return pred(_visits); });
    }

    // Waits until `who` has taken `event`.
    bool waitFor(const std::string& who, unsigned int event,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return waitUntil(
            [&](const std::vector<Visit>& v) {
                for (const Visit& x : v)
                    if (x.who == who && x.event == event) return true;
                return false;
            },
            timeout);
    }

    std::vector<Visit> visits() {
        std::lock_guard<std::mutex> lock(_lock);
        return _visits;
    }

    // The visits of one event number, as "who" strings in order.
    std::vector<std::string> whoTook(unsigned int event) {
        std::vector<std::string> out;
        for (const Visit& v : visits())
            if (v.event == event) out.push_back(v.who);
        return out;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Visit> _visits;
};

// A latch that threads wait on with a time-out: open() lets every waiter
// through, now and later.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(_lock);
        _open = true;
        _changed.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, timeout, [&] { return _open; });
    }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(_lock);
        return _open;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    bool _open = false;
};

// Called with (event, sequence) after a stub took an event; on the delivering
// thread.
using Reaction = std::function<void(unsigned int, unsigned long)>;

class RecordingObject : public ICDUiObject {
public:
    RecordingObject(std::string name, Trace* trace) : _name(std::move(name)), _trace(trace) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        if (_trace) _trace->add(_name, event, sequence);
        if (reaction) reaction(event, sequence);
        return true;
    }
    Reaction reaction;

private:
    std::string _name;
    Trace* _trace;
};

class StubField : public ICDUiGenericMessageField {
public:
    StubField(std::string name, Trace* trace, bool readOnly = false)
        : ICDUiGenericMessageField(readOnly), _name(std::move(name)), _trace(trace) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        ++visits;
        if (!ICDUiGenericMessageField::consumeICDEvent(event, sequence)) return false;
        if (_trace) _trace->add(_name, event, sequence);
        return true;
    }
    void orMask(std::uint16_t bits) { _supported_ui_mask |= bits; }
    unsigned long visits = 0;  // written by the delivering thread only

private:
    std::string _name;
    Trace* _trace;
};

// Delivery of a message: its own check and UI objects, then every field
// whatever the message answered, then its own reaction.
class StubMessage : public ICDUiMessage {
public:
    StubMessage(std::string name, Trace* trace, bool isRequest = false)
        : ICDUiMessage(isRequest), _name(std::move(name)), _trace(trace) {}
    void addField(StubField* field) {
        fields.push_back(field);
        field->setParentItem(this);
    }
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        ++visits;
        bool result = ICDUiMessage::consumeICDEvent(event, sequence);
        for (StubField* field : fields) result = field->consumeICDEvent(event, sequence) && result;
        if (_trace) _trace->add(_name, event, sequence);
        if (reaction) reaction(event, sequence);
        return result;
    }
    std::vector<StubField*> fields;
    Reaction reaction;
    unsigned long visits = 0;

private:
    std::string _name;
    Trace* _trace;
};

// Delivery of a handler: its check and UI objects, its own reaction, then
// every message in table order.
class StubHandler : public ICDUiHandler {
public:
    explicit StubHandler(Trace* trace, std::string name = "handler") : _name(std::move(name)), _trace(trace) {}
    ~StubHandler() override { stopDispatcher(); }  // before our members go

    void addMessage(StubMessage* message) {
        messages.push_back(message);
        message->setParentItem(this);
    }
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        ++visits;
        if (!ICDUiHandler::consumeICDEvent(event, sequence)) return false;
        if (_trace) _trace->add(_name, event, sequence);
        if (reaction) reaction(event, sequence);
        bool result = true;
        for (StubMessage* message : messages) result = message->consumeICDEvent(event, sequence) && result;
        return result;
    }
    std::vector<StubMessage*> messages;
    Reaction reaction;
    unsigned long visits = 0;

private:
    std::string _name;
    Trace* _trace;
};

}  // namespace stub

#endif  // STUBEVENTTREE_H
