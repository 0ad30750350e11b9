#pragma once

#include <QString>

#include <cstdint>

// What a buzzer does when its expression is True: beeps of this frequency
// (hertz) and duration (milliseconds), `repeat` times, with the field's
// widgets in this style sheet meanwhile.
struct BuzzerData {
    std::uint32_t frequency;
    std::uint32_t duration;
    std::uint32_t repeat;
    QString styleSheet;
};
