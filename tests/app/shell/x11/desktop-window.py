#!/usr/bin/env python3
"""plimset-pro as a desktop window: in an X server of a 1366x768 laptop screen (Xvfb) under a window manager
(openbox), driven with real keys (xdotool).

1. desktop-window.script on the real clock: the window fits the screen with its title bar; Tab reaches the start
   button and Return starts the workout; Escape answers an alert with its cancel action; every control of the
   workout, settings and statistics screens lies inside the window (`expect-reachable`); "Save to File"
   opens the desktop's save dialog, answered with real keys, and the export is where the dialog said.
2. The app itself: a later start brings the window forward when another window covers it and when it is
   minimized (the startup id of that start reaches the window); the window carries WM_CLASS "plimset-pro" (the
   desktop entry's StartupWMClass), its title and its icon; Ctrl+Q quits it as closing the window does.

Exits 77 (skipped) only when the X server cannot start.

    desktop-window.py PROGRAM SCRIPT [SCREENSHOT-FOLDER]
"""
import importlib.machinery
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
real_input = types.ModuleType("real_input")
real_input.__file__ = os.path.join(HERE, "real-input.py")
importlib.machinery.SourceFileLoader("real_input", real_input.__file__).exec_module(real_input)
fail, screenshot, Program = real_input.fail, real_input.screenshot, real_input.Program

SCREEN_WIDTH, SCREEN_HEIGHT = 1366, 768


def run(display, *argv, timeout=real_input.GUARD):
    result = subprocess.run(list(argv), env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=timeout)
    return result.returncode, result.stdout.decode(errors="replace")


def poll(what, check, seconds=real_input.GUARD):
    """Waits until check() holds, at most `seconds`; fails saying `what` otherwise."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    fail("%s did not happen within %d s" % (what, seconds))


def root_property(display, name):
    return run(display, "xprop", "-root", name)[1]


def active_window(display):
    words = root_property(display, "_NET_ACTIVE_WINDOW").split()
    return int(words[-1], 16) if words and words[-1].startswith("0x") else 0


def stacking(display):
    text = root_property(display, "_NET_CLIENT_LIST_STACKING")
    return [int(w.strip(","), 16) for w in text.split() if w.startswith("0x")]


def window_property(display, window, name):
    return run(display, "xprop", "-id", str(window), name)[1]


def frame_extents(display, window):
    words = window_property(display, window, "_NET_FRAME_EXTENTS").replace(",", " ").split()
    numbers = [int(w) for w in words if w.isdigit()]
    return numbers[-4:] if len(numbers) >= 4 else [0, 0, 0, 0]  # left, right, top, bottom


def geometry(display, window):
    """(x, y, width, height) of the window's inside on the screen, None once it is gone. xwininfo's absolute
    corner: xdotool's getwindowgeometry adds the window's offset in the window manager's frame a second time."""
    _, text = run(display, "xwininfo", "-id", str(window))
    values = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)", text, re.M))
    if len(values) != 4:
        return None
    return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def find_window(display, pid):
    return int(real_input.xdotool(display, "search", "--sync", "--onlyvisible", "--pid", str(pid)).split()[0])


def keys_and_laptop_screen(program, script, display, env, shots):
    app = Program([program, "--script", script, "--real-clock"], env)
    p = app.process
    window = find_window(display, p.pid)
    # The window and its title bar come to fit the 768-pixel screen (the app places the window again once the
    # window manager has framed it).
    def frame_on_screen():
        place = geometry(display, window)
        left, right, top, bottom = frame_extents(display, window)
        if place is None or top == 0:
            return None
        x, y, width, height = place
        if y - top < 0 or y + height + bottom > SCREEN_HEIGHT or x - left < 0 or x + width + right > SCREEN_WIDTH:
            return None
        return place

    try:
        poll("the window's frame inside the screen", frame_on_screen)
    except SystemExit:
        fail("the window %s with a frame of %s leaves the %dx%d screen" % (
            geometry(display, window), tuple(frame_extents(display, window)), SCREEN_WIDTH, SCREEN_HEIGHT), p)
    real_input.xdotool(display, "windowactivate", "--sync", str(window))
    if shots:
        screenshot(display, os.path.join(shots, "desktop-1366x768-start.png"))
    # Tab until the start button has the keyboard, then Return starts the workout.
    found = False
    for _ in range(24):
        words = app.line().split()
        if len(words) != 2 or words[0] != "focus":
            fail("expected the focused control, got %r" % " ".join(words), p)
        if words[1] == "startButton" and not found:
            found = True
            real_input.settle_x()
            if shots:
                screenshot(display, os.path.join(shots, "desktop-focus-ring-start.png"))
        elif not found:
            real_input.xdotool(display, "key", "Tab")
            real_input.settle_x()
        app.go_on()
    if not found:
        fail("Tab never reached the start button", p)
    real_input.xdotool(display, "key", "Return")
    real_input.settle_x()
    app.go_on()
    # The summary's delete asks first, with the keyboard on its cancel action; Escape keeps the workout.
    words = app.line().split()
    if words != ["focus", "alertAction:Keep"]:
        fail("expected the keyboard on the alert's Keep, got %r" % " ".join(words), p)
    real_input.settle_x()
    if shots:
        screenshot(display, os.path.join(shots, "desktop-focus-ring-alert.png"))
    real_input.xdotool(display, "key", "Escape")
    real_input.settle_x()
    app.go_on()
    save_with_the_dialog(app, display, window, env["HOME"], shots)
    app.finish("the script")


def save_with_the_dialog(app, display, window, home, shots):
    """A real click on "Save to File"; the save dialog that opens is answered with real keys, a file name of the
    driver's typed over the proposed one, and the export is found there."""
    p = app.process
    x, y, w, h = app.located("shareSave")
    real_input.xdotool(display, "mousemove", "--window", str(window), str(x + w // 2), str(y + h // 2))
    real_input.xdotool(display, "click", "1")
    poll("the save dialog", lambda: run(display, "xdotool", "search", "--onlyvisible", "--name",
                                         "^Save to File$")[0] == 0)
    real_input.settle_x()
    if shots:
        screenshot(display, os.path.join(shots, "desktop-save-dialog.png"))
    chosen = os.path.join(home, "saved-by-hand.json")
    real_input.xdotool(display, "key", "ctrl+a")
    real_input.xdotool(display, "type", "--delay", "20", chosen)
    real_input.xdotool(display, "key", "Return")
    poll("the export written where the dialog was answered", lambda: os.path.exists(chosen))
    with open(chosen) as written:
        if not json.load(written):
            fail("the file saved through the dialog holds no workouts", p)
    real_input.settle_x()
    if shots:
        screenshot(display, os.path.join(shots, "desktop-saved.png"))
    app.go_on()


def raising_and_quitting(program, display, env, shots):
    app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        window = find_window(display, app.pid)
        poll("the window's activation", lambda: active_window(display) == window)

        # Matched to its desktop entry: the class the entry's StartupWMClass names, its title and its icon.
        _, listing = run(display, "wmctrl", "-lx")
        described = window_property(display, window, "WM_CLASS") + window_property(display, window, "_NET_WM_NAME")
        icon = window_property(display, window, "_NET_WM_ICON")
        if shots:
            with open(os.path.join(shots, "desktop-wmctrl-xprop.txt"), "w") as f:
                f.write("$ wmctrl -lx\n" + listing + "\n$ xprop WM_CLASS _NET_WM_NAME\n" + described +
                        "\n$ xprop _NET_WM_ICON (start)\n" + icon[:300] + "\n")
        if 'WM_CLASS(STRING) = "plimset-pro", "plimset-pro"' not in described:
            fail("WM_CLASS is not the desktop entry's StartupWMClass: " + described)
        if '"Plimset"' not in described:
            fail("_NET_WM_NAME is not the app's name: " + described)
        if "_NET_WM_ICON(CARDINAL)" not in icon:
            fail("the window has no icon: " + icon[:200])

        # Covered by another window, which has the focus: a later start brings the app forward.
        cover = subprocess.Popen(["xmessage", "-geometry", "%dx%d+0+0" % (SCREEN_WIDTH, SCREEN_HEIGHT - 40),
                                  "another window"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # xmessage names no process id on its window: it is found by its class.
            cover_window = int(real_input.xdotool(display, "search", "--sync", "--onlyvisible", "--class",
                                                  "Xmessage").split()[0])
            real_input.xdotool(display, "windowactivate", "--sync", str(cover_window))
            poll("the other window's activation", lambda: active_window(display) == cover_window)
            later = subprocess.run([program], env=env, capture_output=True, timeout=real_input.GUARD)
            if later.returncode != 0 or b"already running" not in later.stderr:
                fail("a later start: status %d, %s" % (later.returncode, later.stderr.decode(errors="replace")))
            poll("the window coming in front of the other",
                 lambda: active_window(display) == window and stacking(display)[-1] == window)
            if shots:
                screenshot(display, os.path.join(shots, "desktop-raised-over-another.png"))

            # Minimized: a later start, with the desktop's startup id, brings it back and in front.
            real_input.xdotool(display, "windowminimize", "--sync", str(window))
            poll("the minimizing", lambda: "_NET_WM_STATE_HIDDEN" in window_property(display, window, "_NET_WM_STATE"))
            startup = dict(env, DESKTOP_STARTUP_ID="plimset-test-%d" % os.getpid())
            later = subprocess.run([program], env=startup, capture_output=True, timeout=real_input.GUARD)
            if later.returncode != 0:
                fail("a later start: status %d, %s" % (later.returncode, later.stderr.decode(errors="replace")))
            poll("the window coming back from the minimized state",
                 lambda: "_NET_WM_STATE_HIDDEN" not in window_property(display, window, "_NET_WM_STATE")
                 and active_window(display) == window)
            if startup["DESKTOP_STARTUP_ID"] not in window_property(display, window, "_NET_STARTUP_ID"):
                fail("the later start's startup id did not reach the window")
        finally:
            cover.kill()
            cover.wait()

        # Ctrl+Q quits as closing the window does.
        real_input.xdotool(display, "windowactivate", "--sync", str(window))
        real_input.xdotool(display, "key", "ctrl+q")
        try:
            status = app.wait(timeout=real_input.GUARD)
        except subprocess.TimeoutExpired:
            fail("Ctrl+Q did not end the app")
        if status != 0:
            fail("after Ctrl+Q the app ended with status %d: %s" % (status, app.stderr.read().decode(errors="replace")))
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def desktop_session(screen, tools, prefix, body):
    """Runs body(display, env, home) in an X server of that screen size under openbox, with a user's folders of
    its own; 77 (skipped) when the X server cannot start, else 0 once body returns."""
    for tool in tools:
        if shutil.which(tool) is None:
            fail("%s is missing (tools/install-deps.sh installs it)" % tool)
    started = real_input.start_x_server(screen)
    if started is None:
        print("SKIPPED: no X server could be started (Xvfb); tools/install-deps.sh installs it")
        return real_input.SKIP
    server, display = started
    real_input.X_SERVER = server
    home = tempfile.mkdtemp(prefix=prefix)
    manager = None
    try:
        # A user's folders of the test's own: nothing reaches the real desktop's settings, autostart or bus.
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_RUNTIME_DIR=home, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"):
            env.pop(name, None)
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        poll("the window manager's start", lambda: run(display, "wmctrl", "-m")[0] == 0)
        body(display, env, home)
        return 0
    finally:
        if manager is not None:
            manager.kill()
            manager.wait()
        real_input.stop_x_server(server)
        shutil.rmtree(home, ignore_errors=True)


def main():
    program, script = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None

    def body(display, env, home):
        keys_and_laptop_screen(program, script, display, dict(env, PLIMSET_HOME=os.path.join(home, "script")),
                               shots)
        raising_and_quitting(program, display, dict(env, PLIMSET_HOME=os.path.join(home, "app")), shots)

    return desktop_session("%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT),
                           ("xdotool", "openbox", "wmctrl", "xprop", "xwininfo", "xmessage"), "plimset-desktop-", body)


if __name__ == "__main__":
    sys.exit(main())
