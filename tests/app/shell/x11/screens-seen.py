#!/usr/bin/env python3
"""plimset-pro as a person sees it, in an X server (Xvfb) under a window manager (openbox), on the real clock and
a machine without a camera, running screens-seen.script:

1. The first launch: each page's way on is a button a person sees, and a real click on it moves on.
2. The workout clock from 0:00:08 past 0:00:10, taken from the screen every quarter second: as the time runs, the
   label's left half ("0:00:" of the centred text) stays as it was, to the pixel.
3. The calendar's push to a day (the month, the screen during its fade, the day) and the Settings tab scrolled to
   its about section.
4. texts-seen.script: each screen holding a text that names what stands in here for a phone's products and
   places, taken at 390 and at the narrowest 330 pixels wide; the script checks it runs its course.

With a screenshot folder, every screen taken is kept there. Exits 77 (skipped) only when the X server cannot start.

    screens-seen.py PROGRAM SCREENS-SCRIPT TEXTS-SCRIPT [SCREENSHOT-FOLDER]
"""
import os
import select
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drivers import Program, desktop_window, fail, real_input, xdotool  # noqa: E402


def crop(captured, x, y, w, h):
    _, _, rows = captured
    return tuple(row[3 * x:3 * (x + w)] for row in rows[y:y + h])


class Driver:
    def __init__(self, app, display, window, shots):
        self.app, self.display, self.window, self.shots = app, display, window, shots

    def find(self):
        """The program's window, placed at the screen's top left corner (found again: the window a program shows
        first may be replaced while it starts)."""
        found = xdotool(self.display, "search", "--sync", "--onlyvisible", "--pid", str(self.app.process.pid))
        self.window = int(found.split()[-1])
        xdotool(self.display, "windowmove", "--sync", str(self.window), "0", "0")
        return self.window

    def shot(self, name):
        captured = real_input.capture(self.display, self.window)
        if captured is None:
            fail("xwd could not take the window", self.app.process)
        if self.shots:
            real_input.write_png(os.path.join(self.shots, name + ".png"), *captured)
        return captured

    def click(self, name, shot):
        """Takes the window, then clicks the control NAME where the program says it is."""
        x, y, w, h = self.app.located(name)
        if w <= 0 or h <= 0:
            fail("%s has no size" % name, self.app.process)
        self.shot(shot)
        xdotool(self.display, "mousemove", "--window", str(self.window), str(x + w // 2), str(y + h // 2))
        xdotool(self.display, "click", "1")
        # The pointer leaves the window: the next screen's controls under it are not hovered.
        xdotool(self.display, "mousemove", "1300", "1000")
        real_input.settle_x()
        self.app.go_on()

    def clock_frames(self):
        """The time label every quarter second for 3 s of the real clock, and at least twice however long a capture
        takes on a loaded machine (the set turns into a rest 10 s after its last push-up): its distinct pictures in
        order."""
        x, y, w, h = self.app.located("timeLabel")
        frames = []
        deadline = time.monotonic() + 3.0
        i = 0
        while time.monotonic() < deadline or i < 2:
            captured = self.shot("x11-workout-clock-%02d" % i)
            label = crop(captured, x, y, w, h)
            if not frames or frames[-1][1] != label:
                frames.append((i, label))
            i += 1
            time.sleep(0.25)
        self.app.go_on()
        if len(frames) < 2:
            fail("the workout clock did not move in %d captures over 3 s or more" % i, self.app.process)
        half = w // 2
        for (i, before), (j, after) in zip(frames, frames[1:]):
            if [row[:3 * half] for row in before] != [row[:3 * half] for row in after]:
                fail("the clock's unchanged digits moved between frames %d and %d" % (i, j), self.app.process)
        return frames


def drive(program, script, display, env, shots):
    app = Program([program, "--script", script, "--real-clock"], env)
    p = app.process
    driver = Driver(app, display, None, shots)
    window = driver.find()
    xdotool(display, "windowactivate", "--sync", str(window))
    driver.click("welcomeNextButton", "x11-first-launch-1-welcome")
    driver.click("cameraAccessButton", "x11-first-launch-2-how-to-use")
    driver.click("healthDoneButton", "x11-first-launch-3-health")
    driver.clock_frames()
    app.located("entryButton")
    driver.shot("x11-calendar-1-month")
    app.go_on()
    if app.line().split()[0] != "focus":
        fail("expected the calendar's push", p)
    driver.shot("x11-calendar-2-fading")
    app.go_on()
    app.located("dayTitleLabel")
    driver.shot("x11-calendar-3-day")
    app.go_on()
    x, y, w, h = app.located("settingsTable")
    xdotool(display, "mousemove", "--window", str(window), str(x + w // 2), str(y + h // 2))
    xdotool(display, "click", "--repeat", "40", "--delay", "20", "5")
    real_input.settle_x()
    driver.shot("x11-settings-about")
    app.go_on()
    app.finish("the script")


def texts(program, script, display, env, shots):
    """At each line the program prints (`locate NAME` or `focus`), the window at 390 and at 330 pixels wide."""
    app = Program([program, "--script", script, "--real-clock"], env)
    p = app.process
    driver = Driver(app, display, None, shots)
    count = 0
    while True:
        if b"\n" not in app.buffer:
            ready, _, _ = select.select([p.stdout], [], [], real_input.GUARD)
            if not ready:
                fail("the program printed nothing for %d s" % real_input.GUARD, p)
            chunk = os.read(p.stdout.fileno(), 4096)
            if not chunk:
                break
            app.buffer += chunk
            continue
        words = app.line().split()
        count += 1
        name = "x11-text-%02d-%s" % (count, words[-1].replace(":", "-") if words[0] == "focus" else words[0])
        window = driver.find()
        captured = real_input.capture(display, window)
        if captured is None:
            fail("xwd could not take the window", p)
        width, height, _ = captured
        for shown in (390, 330):
            xdotool(display, "windowsize", "--sync", str(window), str(shown), str(height))
            real_input.settle_x()
            driver.shot("%s-%d" % (name, shown))
        xdotool(display, "windowsize", "--sync", str(window), str(width), str(height))
        real_input.settle_x()
        app.go_on()
    app.finish("the texts script")


def main():
    program, script, texts_script = sys.argv[1], sys.argv[2], sys.argv[3]
    shots = sys.argv[4] if len(sys.argv) > 4 else None

    def body(display, env, home):
        # No camera: the default camera source finds none on a machine without one.
        for name in ("PLIMSET_FACE_SOURCE", "PLIMSET_CAMERA_ACCESS"):
            env.pop(name, None)
        drive(program, script, display, dict(env, PLIMSET_HOME=os.path.join(home, "app")), shots)
        texts(program, texts_script, display, dict(env, PLIMSET_HOME=os.path.join(home, "texts")), shots)

    return desktop_window.desktop_session("1366x1024x24", ("xdotool", "openbox", "wmctrl", "xwd"),
                                          "plimset-seen-", body)


if __name__ == "__main__":
    sys.exit(main())
