#ifndef GENERICBUSEQP_H
#define GENERICBUSEQP_H

// The equipment side of a bus: the callbacks through which a bus driver
// reports to the interface it serves. The interface handler implements them;
// a driver only ever sees this class.

#include <cstdint>
#include <string>

#include "icdbytelayout.h"

// Severity of a bus error report.
enum _bus_error_severity : std::uint32_t {
    BUS_ERROR_NONE = 0,
    BUS_ERROR_LOW = 1,
    BUS_ERROR_MEDIUM = 2,
    BUS_ERROR_HIGH = 3
};

// A request from the bus to change the state of the simulated equipment.
enum _eqp_state_request : std::uint32_t {
    STATE_REQUEST_RESUME = 0,
    STATE_REQUEST_STOP = 1,
    STATE_REQUEST_SUSPEND = 2
};

// Used across library boundaries through its virtual functions: the order of
// the declarations below is part of the contract with driver libraries built
// separately, and must not change.
class __attribute__((visibility("default"))) IGenericBusEqp {
public:
    // Keeps `text` as the last bus error and raises the bus-error event of
    // that severity. Returns at once.
    virtual void OnBusError(std::string text, _bus_error_severity severity) = 0;

    // Raises the matching state-request event. Returns at once.
    virtual void OnChangeStateRequest(_eqp_state_request request) = 0;

    // Decodes one received message before returning. False when the message
    // was rejected (unknown identifier, wrong length, decoding failure).
    virtual bool OnMessageReceive(unsigned int id, unsigned char* data,
                                  unsigned short length) = 0;

    // One bus clock tick. Returns at once.
    virtual void OnBusClock() = 0;

    // Byte order and stream unit of the interface, as its description set them.
    virtual _icd_endianness GetEndianness() = 0;
    virtual _icd_stream_format GetStreamFormat() = 0;

protected:
    // Drivers never own, hence never delete, the equipment: no virtual
    // destructor in the table, and no deletion through this class.
    ~IGenericBusEqp() = default;
};

#endif  // GENERICBUSEQP_H
