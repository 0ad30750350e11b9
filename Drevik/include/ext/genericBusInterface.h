#ifndef GENERICBUSINTERFACE_H
#define GENERICBUSINTERFACE_H

// The class every bus driver implements. The core reaches a driver only
// through it (wrapped in its bus object); driver libraries create and destroy
// their drivers themselves through their entry functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GenericBusEqp.h"

// Used across library boundaries through its virtual functions: the order of
// the declarations below is part of the contract with driver libraries built
// separately, and must not change. Everything defined here is inline so that
// a driver library needs nothing of the core but these headers.
class __attribute__((visibility("default"))) GenericDriver {
public:
    GenericDriver() {}
    virtual ~GenericDriver() {}

    // Reads the driver's settings (root attributes, `lowlevel` element) from
    // the interface description file. 0 or more: taken; negative (-1): the
    // file cannot be read. May be called again to reload the settings.
    virtual int LoadICDXML(std::string XMLfile_name, IGenericBusEqp* pBusUser) = 0;

    // The equipment that receives the callbacks from now on; false for null.
    virtual bool RegisterToBus(IGenericBusEqp* pBusUser) = 0;

    // Start or stop bus activity: clock ticks, reception, transmission.
    virtual bool Start() = 0;
    virtual bool Stop() = 0;

    // Transmits one message. A request-type message comes with null `data`
    // and `sz` 0. `err_type` indexes GetErrorInjectionList(), negative for
    // no error injection. Called from the main and the dispatcher threads.
    virtual bool Send(int msgId, unsigned char* data, size_t sz, int err_type) = 0;

    // Microseconds between two OnBusClock callbacks; 0x7fffffff: no clock.
    virtual std::uint32_t GetClockPeriod() = 0;

    virtual bool IsStarted() = 0;

    // Sent, received and failed messages since the driver was created.
    virtual std::int32_t MessageSent() = 0;
    virtual std::int32_t MessageRead() = 0;
    virtual std::int32_t MessageError() = 0;

    // 0 when the bus log runs, any other value when it does not.
    virtual int StartLog(int LogLevel, std::string FileLogName) = 0;
    // Harmless when no log runs.
    virtual void StopLog() = 0;

    virtual std::string GetVersion() = 0;

    // Names of the error injections offered, in the order of their indexes.
    virtual std::vector<std::string> GetErrorInjectionList() = 0;

    // Makes this driver's bus log time tag the reference of every bus log of
    // the session. Drivers that cannot serve as that reference keep this
    // answer.
    virtual bool setAsMasterTimeTag() { return false; }
};

#endif  // GENERICBUSINTERFACE_H
