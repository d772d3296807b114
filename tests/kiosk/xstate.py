"""What the X server says about the screen saver and the pointer, for the kiosk tests.

Standard library only: `xset q` for the saver settings, XFixes through ctypes for the
pointer's current image (a hidden pointer is an image without a single visible pixel).
"""

import ctypes
import os
import re
import subprocess


def saver_settings(display):
    """(timeout s, cycle s) as `xset q` shows them."""
    out = subprocess.run(["xset", "q"], env=dict(os.environ, DISPLAY=display), check=True,
                         stdout=subprocess.PIPE, timeout=20).stdout.decode()
    m = re.search(r"timeout:\s+(-?\d+)\s+cycle:\s+(-?\d+)", out)
    if not m:
        raise AssertionError("no screen saver lines in xset q:\n" + out)
    return int(m.group(1)), int(m.group(2))


def set_saver(display, timeout, cycle):
    subprocess.run(["xset", "s", str(timeout), str(cycle)], env=dict(os.environ, DISPLAY=display), check=True,
                   timeout=20)


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_xfixes = ctypes.CDLL("libXfixes.so.3")
_xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
_xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]


def pointer_visible(display):
    """True when the pointer's current image has a pixel that is not fully transparent."""
    dpy = _x11.XOpenDisplay(display.encode())
    if not dpy:
        raise AssertionError("cannot open display %s" % display)
    try:
        image = _xfixes.XFixesGetCursorImage(dpy)
        if not image:
            raise AssertionError("XFixes gave no cursor image")
        try:
            c = image.contents
            return any((c.pixels[i] >> 24) & 0xFF for i in range(c.width * c.height))
        finally:
            _x11.XFree(image)
    finally:
        _x11.XCloseDisplay(dpy)
