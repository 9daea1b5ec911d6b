#!/usr/bin/python3
"""Records when the X server's screen changes, as a user would see it.

Watches the root window through the DAMAGE extension (report level NonEmpty,
the damage subtracted after each event, so each event is one update of the
screen) for the given seconds and writes one monotonic time a line (seconds)
to the output file.

    damage_gaps.py SECONDS OUTPUT
"""
import ctypes
import select
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
damage = ctypes.CDLL("libXdamage.so.1")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
damage.XDamageCreate.restype = ctypes.c_ulong
damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]

REPORT_NON_EMPTY = 3

def main():
    seconds, output = float(sys.argv[1]), sys.argv[2]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    event_base, error_base = ctypes.c_int(), ctypes.c_int()
    if not damage.XDamageQueryExtension(display, ctypes.byref(event_base), ctypes.byref(error_base)):
        sys.exit("no DAMAGE extension")
    handle = damage.XDamageCreate(display, x11.XDefaultRootWindow(display), REPORT_NON_EMPTY)
    x11.XFlush(display)
    fd = x11.XConnectionNumber(display)
    event = (ctypes.c_long * 32)()
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not x11.XPending(display):
            select.select([fd], [], [], 0.05)
            continue
        x11.XNextEvent(display, event)
        if ctypes.c_int.from_buffer(event).value == event_base.value:  # XDamageNotify
            times.append(time.monotonic())
            damage.XDamageSubtract(display, handle, 0, 0)
            x11.XFlush(display)
    with open(output, "w") as out:
        out.writelines("%.6f\n" % t for t in times)

main()
