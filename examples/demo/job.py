"""The demo job, run in batch mode on the demo session (demo.ini).

It starts the interface, waits until the replayed Status values have been
decoded and checks them, then sets the transmit message's value and commits
it (the dummy driver writes the committed bytes to sent.bin). Any failed
check ends the job with a non-zero exit code.
"""
import sys
import time

import interpreter

TIME_OUT_S = 30.0

bench = interpreter.interface("Demo")
if not bench.start():
    sys.exit("the Demo interface did not start")

# The interface's first start commits the initial values of every message on
# the handler's own thread, and a value set and committed before that would
# be folded into it and never sent. A commit returns only once everything
# queued before it has been handled, so this one lets the start settle.
result = bench.commit()
if result != 0:
    sys.exit(f"settling commit returned {result}, expected 0")

# The driver replays recorded Status messages on its 20 ms clock.
deadline = time.monotonic() + TIME_OUT_S
while True:
    level = bench.getField("Status", "level")
    temperature = bench.getField("Status", "temperature")
    if (level, temperature) == ("42", "-3"):
        break
    if time.monotonic() > deadline:
        sys.exit(f"replayed values not decoded within {TIME_OUT_S} s: level={level} temperature={temperature}")
    time.sleep(0.02)
print(f"read back Status.level = {level}, Status.temperature = {temperature}")

if not bench.setField("Command", "setpoint", "500"):
    sys.exit("Command.setpoint did not take 500")
result = bench.commit()
if result != 0:
    sys.exit(f"commit returned {result}, expected 0")
print("committed Command.setpoint = 500")

bench.stop()
print("demo job: all checks passed")
