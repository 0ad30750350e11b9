#pragma once
// The bridge between one handler and a Python plug-in's script. Registered as
// a UI object of the handler, it takes the handler's events on the
// dispatcher thread, queues the ones that concern the script and hands them
// one by one to the script's event callback on a thread of its own, inside
// the plug-in's session. The handler functions of `proxyplugin` reach the
// handler through it.
//
// The dispatcher thread only appends to the queue: it never waits for the
// script. The handler functions are called with the interpreter lock held
// and let it go while they act on messages and fields, which may wait for
// the dispatcher.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "ICDFailureTally.h"
#include "ICDUiObject.h"

typedef struct _object PyObject;
class Drevik;
class ICDGenericMessageField;
class PySession;

class __attribute__((visibility("default"))) ProxyPluginPyHandlerInterface : public ICDUiObject
{
public:
    // Registers the bridge on `handler` when it is not null. A bridge without
    // a session queues nothing.
    ProxyPluginPyHandlerInterface(Drevik* handler, PySession* session);
    // Dispatcher thread: the base's once-per-sequence check, then the queue.
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;
    // Unregisters from the handler, then ends the thread; queued events are
    // dropped. Called without the interpreter lock.
    ~ProxyPluginPyHandlerInterface() override;

    // Starts the event thread. Once per bridge.
    void init();
    static void _backgroundLoop(ProxyPluginPyHandlerInterface* bridge);

    // The script's event callback with the event number; false when none is
    // set or it raised. An exception is printed whole the first time; the
    // same one again (same type, same text) is counted, and the count is
    // told when the bus-stopped event has been delivered and when the
    // bridge goes.
    bool onConsumeICDEvent(unsigned int event);
    PyObject* setOnConsumeICDEvent(PyObject* callable);

    void sendICDEvent(unsigned int event);
    PyObject* raiseError(std::string message, int severity);
    PyObject* commitSingleMessage(std::string message);
    PyObject* commitSingleMessageField(std::string message, std::string field);
    PyObject* setMessageFieldReserved(std::string message, std::string field, bool reserve);
    PyObject* setEncodingFrom(std::string message, std::string field, PyObject* encoder);
    // A new str, or null when the handler, message or field is missing.
    PyObject* getEncoderName(std::string message, std::string field);
    PyObject* getAsUInt(std::string message, std::string field);

    Drevik* getHandler() const { return _handler; }
    // Events waiting for the script now. Any thread.
    std::size_t queuedEvents() const;

    // A bus clock tick is dropped while more than this many events wait, as
    // the dispatcher does with its own queue.
    static constexpr std::size_t kClockDropAt = 256;
    // Any other event is dropped while this many wait, except the bus
    // started and stopped events: however slow the script's callback, the
    // queue stays bounded. The first drop is told on the error stream; the
    // drops are counted, and the count is told at each bus stop and when the
    // bridge goes, with the events still waiting then.
    static constexpr std::size_t kEventDropAt = 4096;
    // Events dropped since the bridge began. Any thread.
    std::size_t droppedEvents() const;

private:
    // Called without the interpreter lock.
    ICDGenericMessageField* findField(const std::string& message, const std::string& field) const;
    bool reserveField(ICDGenericMessageField* field);
    bool releaseField(ICDGenericMessageField* field);

    Drevik* _handler;
    PySession* _session;
    bool _running = false;
    mutable std::mutex _queue_mutex;
    std::thread _thread;
    std::condition_variable _queue_cond;
    std::deque<unsigned int> _queue;
    // Under _queue_mutex: drops in all, those not yet told at a stop, and
    // whether the first one was told.
    std::size_t _dropped = 0;
    std::size_t _dropped_untold = 0;
    bool _drop_told = false;
    bool admit(unsigned int event, std::string* told);
    std::string handlerName() const;
    // Fields this bridge holds reserved, with their holder objects. Script
    // code on several threads changes it, without the interpreter lock,
    // hence a lock of its own.
    std::mutex _reservations_mutex;
    std::map<ICDGenericMessageField*, ICDUiObject*> _reservations;
    PyObject* _on_event = nullptr;
    void tellCallbackFailure();
    ICDFailureTally _callback_failures;
};
