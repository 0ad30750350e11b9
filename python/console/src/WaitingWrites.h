#pragma once
// Counts the writes queued for the panes and not yet shown, with the highest
// count reached. Internal to the library.

#include <cstddef>

namespace waitingwrites {
void add(std::size_t writes);
void remove(std::size_t writes);
std::size_t now();
std::size_t peak();
void resetPeak();
} // namespace waitingwrites
