#pragma once

#include <functional>

// The sound of the buzzer: one replaceable function called with a frequency
// in hertz and a duration in milliseconds. The default makes no sound and
// blocks the calling thread for the duration on a steady clock (0 returns at
// once), as a beep of the platform would. Tests install a recorder.
//
// Threads. Beep runs on any thread; setBeepFunction may be called while
// other threads beep (they finish with the function they started with).
using BeepFunction = std::function<void(unsigned int frequency, unsigned int duration)>;

// Installs `beep`; an empty function puts the default back.
void setBeepFunction(BeepFunction beep);
void Beep(unsigned int frequency, unsigned int duration);
