#pragma once
// The sessions' side of PySessionLink: every session opens its link when it
// is made and closes it first thing when it ends. Internal to the
// `_interpreter` library.

#include <Python.h>

#include "PySessionLink.h"

#include <memory>

namespace sessionlinks {

// The link of a new session over `interp`, found by PySessionLink::current()
// from then on.
std::shared_ptr<PySessionLink::Shared> open(PySession* session, PyInterpreterState* interp);

// Refuses new calls through the session's links and waits (without the
// interpreter lock) for those in progress, for a bounded time.
void close(const std::shared_ptr<PySessionLink::Shared>& link);

} // namespace sessionlinks
