"""The checks of the Python tests that drive Wine (tests/install, tests/show):
each check prints one line, timed from the start, and a failed one is kept
for the test's result."""
import time

failures = []
START = time.monotonic()


def check(condition, message):
    print(f"{time.monotonic() - START:6.1f}s " + ("ok:   " if condition else "FAIL: ") + message, flush=True)
    if not condition:
        failures.append(message)
