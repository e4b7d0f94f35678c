#!/usr/bin/env python3
"""plimset-pro on a 1366x768 laptop screen (Xvfb) under a window manager (openbox): the window fits the screen.

1. window-fits.script on the real clock, a first start (no stored place): the window's frame, title bar and
   borders included, lies inside the screen; on each tab, the workout and its rest the tab bar or the screen's
   bottom buttons, where the program says they are (`locate`), lie inside the window as the X server has it, and
   every other control too (`expect-reachable`, in the program). Then the driver asks the window manager for a
   window less tall than the window allows: it must stay at its smallest height (the minimum it gives the window
   manager, no more than 600), its frame inside the screen, and the same is checked again.
2. Plain starts, as a person's: the first, and one whose stored place had the frame above the screen and the
   window taller than it: each time the whole frame comes to lie on the screen.

The driver waits only on the program's lines and on the X server's events (the window's existence, its frame and
its size), never on a time. With a screenshot folder, the screen is kept there at each check. Exits 77 (skipped)
only when the X server cannot start.

    window-fits.py PROGRAM SCRIPT [SCREENSHOT-FOLDER]
"""
import ctypes
import ctypes.util
import json
import os
import re
import select
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drivers import Program, desktop_window, fail, real_input, xdotool  # noqa: E402

SCREEN_WIDTH, SCREEN_HEIGHT = 1366, 768
# What the window is asked to become, less tall than it allows.
ASKED_WIDTH, ASKED_HEIGHT = 360, 480
# The parts checked, one `locate` line each from the script, in its order; the same again at the smallest height.
PARTS = ["tabBar"] * 5 + ["endButton", "newSetButton", "stopButton", "addButton", "saveButton"]


class XEvents:
    """A connection of the driver's own to the X server that hears every change to the window's size, place and
    properties and to the window manager's frames: `until` reads the state again at each such event."""

    STRUCTURE_NOTIFY = 1 << 17
    SUBSTRUCTURE_NOTIFY = 1 << 19
    PROPERTY_CHANGE = 1 << 22

    def __init__(self, display, window):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.connection = x.XOpenDisplay(display.encode())
        if not self.connection:
            fail("cannot connect to the X server " + display)
        x.XSelectInput(self.connection, window, self.STRUCTURE_NOTIFY | self.PROPERTY_CHANGE)
        x.XSelectInput(self.connection, x.XDefaultRootWindow(self.connection), self.SUBSTRUCTURE_NOTIFY)
        # The events are asked for before the first look at the state: no change falls between the two.
        x.XSync(self.connection, 0)
        self.event = ctypes.create_string_buffer(256)

    def until(self, check, describe, app=None, seconds=real_input.GUARD):
        """check()'s value once it has one; fails with describe() when the X server has been quiet that long
        without it (a bound for a fault, not a time anything takes)."""
        descriptor = self.x.XConnectionNumber(self.connection)
        while True:
            value = check()
            if value:
                return value
            while not self.x.XPending(self.connection):
                ready, _, _ = select.select([descriptor], [], [], seconds)
                if not ready:
                    fail(describe(), app)
            while self.x.XPending(self.connection):
                self.x.XNextEvent(self.connection, self.event)

    def close(self):
        self.x.XCloseDisplay(self.connection)


class Placement:
    """The window's place as the X server has it, the last one read kept for the failure's message."""

    def __init__(self, display, window, app=None):
        self.display, self.window, self.app = display, window, app
        self.last = "not read yet"

    def read(self):
        """(x, y, width, height) of the window's inside on the screen and (left, right, top, bottom) of its
        frame; fails once the window is gone."""
        inside = desktop_window.geometry(self.display, self.window)
        if inside is None:
            fail("the window went away; last seen: " + self.last, self.app)
        frame = tuple(desktop_window.frame_extents(self.display, self.window))
        self.last = "the window %dx%d at %d,%d with a frame (left, right, top, bottom) of %s" % (
            inside[2], inside[3], inside[0], inside[1], frame)
        return inside, frame

    def frame_on_screen(self):
        """The window's inside (x, y, width, height) once the window manager has framed it and the whole frame
        lies inside the screen; None before."""
        (x, y, width, height), (left, right, top, bottom) = self.read()
        if top == 0:
            return None  # not framed yet
        if x - left < 0 or y - top < 0 or x + width + right > SCREEN_WIDTH or y + height + bottom > SCREEN_HEIGHT:
            return None
        return x, y, width, height

    def wait_for_frame_on_screen(self, events, what):
        return events.until(self.frame_on_screen, lambda: "%s: %s does not lie in the %dx%d screen" % (
            what, self.last, SCREEN_WIDTH, SCREEN_HEIGHT), self.app)


def smallest_size(display, window):
    """The smallest size the window asks the window manager for (WM_NORMAL_HINTS)."""
    hints = desktop_window.window_property(display, window, "WM_NORMAL_HINTS")
    found = re.search(r"minimum size: (\d+) by (\d+)", hints)
    if not found:
        fail("the window gives no smallest size: " + hints)
    return int(found.group(1)), int(found.group(2))


def check_parts(app, display, window, size, shots, label):
    """Each part the script locates lies inside the window of that size, as the X server has it."""
    width, height = size
    for i, name in enumerate(PARTS):
        x, y, w, h = app.located(name)
        if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > width or y + h > height:
            fail("%s: %s at %d,%d %dx%d leaves the %dx%d window" % (label, name, x, y, w, h, width, height),
                 app.process)
        if shots:
            real_input.screenshot(display, os.path.join(shots, "window-fits-%s-%d-%s.png" % (label, i, name)))
        app.go_on()


def scripted(program, script, display, env, shots):
    app = Program([program, "--script", script, "--real-clock"], env)
    window = desktop_window.find_window(display, app.process.pid)
    events = XEvents(display, window)
    place = Placement(display, window, app.process)
    try:
        _, _, width, height = place.wait_for_frame_on_screen(events, "the first start")
        app.go_on()
        # The window as the program laid it out is the window the X server shows.
        words = app.line().split()
        if words != ["window", str(width), str(height)]:
            fail("the X server shows the window at %dx%d, the program says %r" % (width, height, " ".join(words)),
                 app.process)
        check_parts(app, display, window, (width, height), shots, "%dx%d" % (width, height))

        # Asked to be less tall than it allows, the window stays at its smallest height: what a laptop's screen
        # must have room for.
        smallest_width, smallest_height = smallest_size(display, window)
        if smallest_height > 600 or smallest_width > ASKED_WIDTH:
            fail("the window cannot be made smaller than %dx%d" % (smallest_width, smallest_height), app.process)
        if app.line() != "window %d %d" % (width, height):
            fail("the script did not come to the resize", app.process)
        xdotool(display, "windowsize", str(window), str(ASKED_WIDTH), str(ASKED_HEIGHT))
        events.until(lambda: place.read()[0][2] == ASKED_WIDTH, lambda: "the resize: " + place.last, app.process)
        _, _, width, height = place.wait_for_frame_on_screen(events, "the smallest window")
        if height != smallest_height:
            fail("asked for %dx%d, the window became %dx%d, not %d tall" % (
                ASKED_WIDTH, ASKED_HEIGHT, width, height, smallest_height), app.process)
        # The program takes the size the X server gives (`window-size`, whichever of the two comes first) and
        # says it.
        app.go_on()
        words = app.line().split()
        if words != ["window", str(width), str(height)]:
            fail("the X server shows the window at %dx%d, the program says %r" % (width, height, " ".join(words)),
                 app.process)
        app.go_on()
        check_parts(app, display, window, (width, height), shots, "%dx%d" % (width, height))
        app.finish("the script")
    finally:
        events.close()


def plain_start(program, display, env, shots, label):
    """Starts the app as a person does; its whole frame comes to lie on the screen; Ctrl+Q ends it."""
    app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        window = desktop_window.find_window(display, app.pid)
        events = XEvents(display, window)
        try:
            Placement(display, window, app).wait_for_frame_on_screen(events, "the %s" % label)
        finally:
            events.close()
        if shots:
            real_input.screenshot(display, os.path.join(shots, "window-fits-%s.png" % label.replace(" ", "-")))
        xdotool(display, "windowactivate", "--sync", str(window))
        xdotool(display, "key", "ctrl+q")
        try:
            status = app.wait(timeout=real_input.GUARD)
        except subprocess.TimeoutExpired:
            fail("Ctrl+Q did not end the app after the %s" % label, app)
        if status != 0:
            fail("after the %s the app ended with status %d: %s" % (label, status,
                                                                    app.stderr.read().decode(errors="replace")))
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def main():
    program, script = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None

    def body(display, env, home):
        # The resources the test names stay; no other PLIMSET_ setting of the caller's reaches the app.
        env = {k: v for k, v in env.items() if not k.startswith("PLIMSET_") or k == "PLIMSET_RESOURCES"}
        scripted(program, script, display, dict(env, PLIMSET_HOME=os.path.join(home, "script")), shots)
        plain = dict(env, PLIMSET_HOME=os.path.join(home, "app"))
        plain_start(program, display, plain, shots, "first start")
        # Left with its title bar above the screen and taller than the screen (as an older version left it).
        settings = os.path.join(plain["PLIMSET_HOME"], "settings", "standard.json")
        with open(settings) as f:
            stored = json.load(f)
        stored["windowPlacement"] = {"x": 400, "y": -20, "width": 390, "height": 844}
        with open(settings, "w") as f:
            json.dump(stored, f)
        plain_start(program, display, plain, shots, "start left above the screen")

    return desktop_window.desktop_session("%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT),
                                          ("xdotool", "openbox", "wmctrl", "xprop", "xwininfo", "xwd"),
                                          "plimset-fits-", body)


if __name__ == "__main__":
    sys.exit(main())
