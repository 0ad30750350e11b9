"""A sample bus driver script for the Python bus driver.

Every message sent on the bus comes straight back as a received message, and
a Python thread ticks the bus clock while the bus runs. Name this file as an
interface's bus driver (a driver file ending in .py) to try an interface
without any hardware.

The driver runs this script at load time, and again each time the interface
description is read anew, in the same Python session: whatever must survive
a reload (here the running bus) is kept in the module globals.
"""
import threading

import proxybus

ID = proxybus.__proxy_identifier__

CLOCK_PERIOD_US = 20000          # one bus clock tick every 20 ms
DROP_MESSAGE = "Drop message"    # error injection: sent, but never comes back
ERROR_INJECTIONS = [DROP_MESSAGE]


class LoopbackBus:
    def __init__(self):
        self._halt = threading.Event()
        self._clock = None

    def start(self):
        if self._clock is None or not self._clock.is_alive():
            self._halt.clear()
            self._clock = threading.Thread(target=self._tick, name="loopback-clock",
                                           daemon=True)
            self._clock.start()
        return True

    def stop(self):
        self._halt.set()
        if self._clock is not None:
            self._clock.join(timeout=2.0)
            if self._clock.is_alive():
                return False
        return True

    def send(self, msg_id, data, error_injection):
        if error_injection >= 0 and ERROR_INJECTIONS[error_injection] == DROP_MESSAGE:
            return True
        if data:  # request messages come without bytes: nothing to loop back
            proxybus.onReceive(ID, msg_id, data)
        return True

    def _tick(self):
        while not self._halt.wait(CLOCK_PERIOD_US / 1e6):
            proxybus.onClock(ID)


# Kept across reloads, so a running clock thread is never lost.
try:
    bus
except NameError:
    bus = LoopbackBus()

proxybus.setStartCallback(ID, bus.start)
proxybus.setStopCallback(ID, bus.stop)
proxybus.setSendCallback(ID, bus.send)
proxybus.setUsClockPeriodCallback(ID, lambda: CLOCK_PERIOD_US)
proxybus.setOnErrorInjectionListCallback(ID, lambda: ERROR_INJECTIONS)
