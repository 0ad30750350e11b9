/*
 * Switches to a given thread state for the lifetime of an object: construction keeps what the
 * switch reported, and destruction hands exactly that to switchBack.
 */
#include "PyThreadStateSwitch.h"

#include "ThreadStates.h"

PyThreadStateSwitch::PyThreadStateSwitch(PyThreadState* state)
{
    const threadstates::Switch sw = threadstates::switchTo(state);
    m_mode = sw.mode;
    m_previous = sw.previous;
    m_previousHeld = sw.previousHeld;
}

PyThreadStateSwitch::~PyThreadStateSwitch()
{
    threadstates::Switch sw;
    sw.mode = static_cast<threadstates::Switch::Mode>(m_mode);
    sw.previous = m_previous;
    sw.previousHeld = m_previousHeld;
    threadstates::switchBack(sw);
}
