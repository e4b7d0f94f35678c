#!/usr/bin/env python3
"""The widget host in a real X server (Xvfb) under a window manager (openbox): its window is closed with the
window manager's close (wmctrl -c: _NET_CLOSE_WINDOW, which the manager turns into WM_DELETE_WINDOW), then the
app asks for a reload on the widgets' socket. The host must end cleanly, never crash, and leave the socket to a
host started after it, which then gets the app's reloads. Exits 77 (skipped) only when the X server or the
window manager cannot start.

    host-close.py WIDGET-HOST PLUG-IN-FOLDER [SCREENSHOT-FOLDER]
"""
import importlib.machinery
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import types

SKIP = 77
# The X server as the app's real-input test starts it.
_real_input = types.ModuleType("real_input")
_real_input.__file__ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "shell", "x11",
                                    "real-input.py")
importlib.machinery.SourceFileLoader("real_input", _real_input.__file__).exec_module(_real_input)
start_x_server = _real_input.start_x_server
# The longest the test waits for what another program does (the X tests' guard): it only ends a hang.
GUARD = _real_input.GUARD
screenshot = _real_input.screenshot
TITLE = "Plimset widget"
RELOAD = b"reload-all-timelines\n"


def fail(message, *programs):
    print("FAIL:", message)
    for program in programs:
        if program.poll() is None:
            program.kill()
        out, err = program.communicate(timeout=10)
        print("host output:", out.decode(errors="replace"))
        print("host errors:", err.decode(errors="replace")[-4000:])
    sys.exit(1)


def until(check, seconds):
    """Polls `check` (a real program's state) for at most `seconds`; its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


class Host:
    def __init__(self, program, env):
        self.process = subprocess.Popen([program, "--print-entries"], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.buffer = b""

    def entry(self, timeout=GUARD):
        """Waits for the next entry the host shows."""
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                if line.startswith(b"entry "):
                    return line.decode()
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, left))
            if not ready:
                fail("the host showed no entry for %d s" % timeout, self.process)
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                fail("the host ended (status %s)" % self.process.wait(), self.process)
            self.buffer += chunk


def ask_reload(path):
    """What the app does after a workout: one line on the widgets' socket. False when nobody listens."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(path)
            s.sendall(RELOAD)
        return True
    except OSError:
        return False


def x_tool(display, *args):
    return subprocess.run(list(args), env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=GUARD)


def main():
    program, plugins = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    started = start_x_server()
    if started is None:
        print("SKIP: Xvfb cannot start")
        return SKIP
    server, display = started
    manager = None
    home = tempfile.mkdtemp(prefix="plimset-hostclose-")
    try:
        if shutil.which("openbox") is None or shutil.which("wmctrl") is None:
            print("SKIP: openbox or wmctrl is missing (tools/install-deps.sh installs them)")
            return SKIP
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not until(lambda: x_tool(display, "wmctrl", "-m").returncode == 0, GUARD):
            print("SKIP: the window manager did not start")
            return SKIP
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", PLIMSET_HOME=home,
                   PLIMSET_WIDGET_PLUGINS=plugins, TZ="UTC", LC_ALL="en_US.UTF-8")
        env.pop("WAYLAND_DISPLAY", None)
        sock = os.path.join(home, "widgets.sock")

        first = Host(program, env)
        print("first host:", first.entry())
        if not until(lambda: TITLE in x_tool(display, "wmctrl", "-l").stdout.decode(errors="replace"), GUARD):
            fail("the window manager does not manage the widget's window", first.process)
        if shots and shutil.which("xwd"):
            screenshot(display, os.path.join(shots, "widget-host-open.png"))
        closed = x_tool(display, "wmctrl", "-c", TITLE)
        if closed.returncode != 0:
            fail("wmctrl -c: %s" % closed.stderr.decode(errors="replace"), first.process)
        # The app counts a workout: it asks for a reload, whoever listens.
        ask_reload(sock)
        if until(lambda: first.process.poll() is not None, GUARD) is False:
            fail("the host still runs without a window", first.process)
        status = first.process.wait()
        if status != 0:
            fail("the host ended with status %d after its window closed" % status, first.process)
        print("the first host ended cleanly after its window closed")
        if shots and shutil.which("xwd"):
            screenshot(display, os.path.join(shots, "widget-host-closed.png"))
        first.process.communicate(timeout=GUARD)

        second = Host(program, env)
        print("second host:", second.entry())
        if not until(lambda: os.path.exists(sock), GUARD):
            fail("the second host does not listen", second.process)
        if not until(lambda: ask_reload(sock), GUARD):
            fail("the second host takes no reload request", second.process)
        # Under the host's own five-minute retry, so the entry is the reload's.
        print("second host after a reload:", second.entry())
        second.process.terminate()
        second.process.communicate(timeout=GUARD)
        print("PASS")
        return 0
    finally:
        if manager is not None:
            manager.kill()
            manager.wait()
        server.kill()
        server.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
