#include "ICDNoGuiWait.h"

namespace {
// How many marks the calling thread carries now.
thread_local unsigned int t_marks = 0;
}  // namespace

ICDNoGuiWait::ICDNoGuiWait() { ++t_marks; }

ICDNoGuiWait::~ICDNoGuiWait() { --t_marks; }

bool ICDNoGuiWait::isMarked() { return t_marks != 0; }
