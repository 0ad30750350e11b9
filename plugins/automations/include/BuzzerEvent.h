#pragma once

#include <QString>

#include <cstdint>

// When a buzzer evaluates: the event it watches, and whether it evaluates at
// every such event (0, "on level") or only when the field's value text
// changed (1, "on front").
struct BuzzerEvent {
    std::uint32_t event;
    std::uint32_t trigger;
    QString expression;  // the Python expression
};
