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
import importlib.util
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("real_input", os.path.join(HERE, "real-input.py"))
real_input = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(real_input)
fail, Program, xdotool = real_input.fail, real_input.Program, real_input.xdotool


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
        """The time label every quarter second for 3 s: its distinct pictures in order."""
        x, y, w, h = self.app.located("timeLabel")
        frames = []
        for i in range(12):
            captured = self.shot("x11-workout-clock-%02d" % i)
            label = crop(captured, x, y, w, h)
            if not frames or frames[-1][1] != label:
                frames.append((i, label))
            time.sleep(0.25)
        self.app.go_on()
        if len(frames) < 2:
            fail("the workout clock did not move in 3 s", self.app.process)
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
    out, err = p.communicate(timeout=60)
    if p.returncode != 0:
        print(out.decode(errors="replace"))
        fail("the script failed: " + err.decode(errors="replace"))


def texts(program, script, display, env, shots):
    """At each line the program prints (`locate NAME` or `focus`), the window at 390 and at 330 pixels wide."""
    app = Program([program, "--script", script, "--real-clock"], env)
    p = app.process
    driver = Driver(app, display, None, shots)
    count = 0
    while True:
        if b"\n" not in app.buffer:
            ready, _, _ = select.select([p.stdout], [], [], 60)
            if not ready:
                fail("the program printed nothing for 60 s", p)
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
    out, err = p.communicate(timeout=60)
    if p.returncode != 0:
        print(out.decode(errors="replace"))
        fail("the texts script failed: " + err.decode(errors="replace"))


def main():
    program, script, texts_script = sys.argv[1], sys.argv[2], sys.argv[3]
    shots = sys.argv[4] if len(sys.argv) > 4 else None
    for tool in ("xdotool", "openbox", "wmctrl", "xwd"):
        if shutil.which(tool) is None:
            fail("%s is missing (tools/install-deps.sh installs it)" % tool)
    started = real_input.start_x_server("1366x1024x24")
    if started is None:
        print("SKIPPED: no X server could be started (Xvfb); tools/install-deps.sh installs it")
        return real_input.SKIP
    server, display = started
    real_input.X_SERVER = server
    home = tempfile.mkdtemp(prefix="plimset-seen-")
    manager = None
    try:
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_RUNTIME_DIR=home, PLIMSET_HOME=os.path.join(home, "app"),
                   ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
        # No camera: the default camera source finds none on a machine without one.
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN",
                     "PLIMSET_FACE_SOURCE", "PLIMSET_CAMERA_ACCESS"):
            env.pop(name, None)
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while subprocess.run(["wmctrl", "-m"], env=env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                fail("the window manager did not start")
            time.sleep(0.1)
        drive(program, script, display, env, shots)
        texts(program, texts_script, display, dict(env, PLIMSET_HOME=os.path.join(home, "texts")), shots)
        return 0
    finally:
        if manager is not None:
            manager.kill()
            manager.wait()
        real_input.stop_x_server(server)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
