#!/usr/bin/env python3
"""Starts plimset-pro in an X server of its own (Xvfb) on the real clock and drives it with real input events
(xdotool): clicks on the tab bar and the counter, keys in a text field, a window resize. The program runs
real-input.script, which says where each control is (`locate`), waits for this driver (`pause`) and checks
what the window then shows. Exits 77 (skipped) only when the X server cannot start.

    real-input.py PROGRAM SCRIPT [SCREENSHOT-FOLDER]
"""
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
# The longest an X test waits for what another program does: the app's next line or its end, a window mapped,
# an X tool's answer. No test judges it; it only ends a wait that would never end. The sanitized app beside a
# build can take minutes for what takes seconds on a quiet machine.
GUARD = 240


def fail(message, app=None):
    print("FAIL:", message)
    if app is not None:
        app.kill()
        out, err = app.communicate(timeout=10)
        print("program output:", out.decode(errors="replace"))
        print("program errors:", err.decode(errors="replace"))
    sys.exit(1)


def start_x_server(screen="1280x1024x24"):
    """An Xvfb of one screen of that size on a display it picks itself; (process, display) or None."""
    if shutil.which("Xvfb") is None:
        return None
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-br", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], GUARD)
    number = os.read(read_end, 16).decode().strip() if ready else ""
    # The read end stays open while the server runs: it writes the number again when it resets.
    server.displayfd = read_end
    if not number.isdigit():
        server.kill()
        print("Xvfb did not start:", server.communicate()[1].decode(errors="replace").strip())
        return None
    return server, ":" + number


def stop_x_server(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
    os.close(server.displayfd)


class Program:
    def __init__(self, argv, env):
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.buffer = b""

    def line(self, timeout=GUARD):
        """The next line the program prints."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, left))
            if not ready:
                fail("the program printed nothing for %d s" % timeout, self.process)
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                fail("the program ended early (status %s)" % self.process.wait(), self.process)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def located(self, name):
        words = self.line().split()
        if len(words) != 5 or words[0] != name:
            fail("expected the place of %s, got %r" % (name, " ".join(words)), self.process)
        x, y, w, h = map(int, words[1:])
        return x, y, w, h

    def go_on(self):
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def finish(self, what, timeout=GUARD):
        """Waits for the program's end; fails with its output and errors unless it ended well."""
        out, err = self.process.communicate(timeout=timeout)
        if self.process.returncode != 0:
            print(out.decode(errors="replace"))
            fail("%s failed: %s" % (what, err.decode(errors="replace")))


X_SERVER = None


def xdotool(display, *args):
    for attempt in range(3):
        result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True,
                                timeout=GUARD)
        if result.returncode == 0:
            return result.stdout.decode().strip()
        if X_SERVER is not None and X_SERVER.poll() is not None:
            fail("the X server ended (status %s) during xdotool %s: %s" % (
                X_SERVER.returncode, " ".join(args), X_SERVER.stderr.read().decode(errors="replace")[-2000:]))
        # A connection refused under a heavy load is tried again; anything else fails at once.
        if b"xdo instance" not in result.stderr:
            break
        time.sleep(0.5)
    fail("xdotool %s: %s" % (" ".join(args), result.stderr.decode(errors="replace")))


def settle_x():
    # The X server delivers the events to the program's connection; give its event loop a moment to read them
    # before the script goes on.
    time.sleep(0.3)


def capture(display, window=None):
    """The whole screen, or one window, as (width, height, rows of RGB bytes) from xwd's dump (TrueColor, 24 or 32
    bits a pixel); None when xwd fails."""
    target = ["-root"] if window is None else ["-id", str(window)]
    dump = subprocess.run(["xwd", *target, "-silent", "-display", display], capture_output=True, timeout=GUARD)
    if dump.returncode != 0:
        print("xwd:", dump.stderr.decode(errors="replace").strip())
        return None
    data = dump.stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height, ncolors = header[0], header[4], header[5], header[19]
    step, bytes_per_line = header[11] // 8, header[12]
    order = header[7]  # 0: LSB first
    pixels = data[header_size + ncolors * 12:]
    rows = []
    for y in range(height):
        row = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        out = bytearray()
        for x in range(width):
            px = row[step * x:step * x + step]
            out += bytes((px[2], px[1], px[0])) if order == 0 else bytes(px[-3:])
        rows.append(bytes(out))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows))) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def screenshot(display, path, window=None):
    """The whole screen, or one window, as a PNG."""
    captured = capture(display, window)
    if captured is not None:
        write_png(path, *captured)


def main():
    program, script = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    for tool in ("xdotool",):
        if shutil.which(tool) is None:
            fail("%s is missing (tools/install-deps.sh installs it)" % tool)
    started = start_x_server()
    if started is None:
        print("SKIPPED: no X server could be started (Xvfb); tools/install-deps.sh installs it")
        return SKIP
    server, display = started
    global X_SERVER
    X_SERVER = server
    home = tempfile.mkdtemp(prefix="plimset-x11-")
    app = None
    try:
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", PLIMSET_HOME=home)
        # Under the sanitizers the X client libraries keep memory to the end that is not ours to free; every
        # other run of the program checks for leaks.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
        env.pop("WAYLAND_DISPLAY", None)
        app = Program([program, "--script", script, "--real-clock"], env)
        p = app.process
        window = xdotool(display, "search", "--sync", "--onlyvisible", "--pid", str(p.pid)).split()[0]
        xdotool(display, "windowmove", "--sync", window, "0", "0")

        def click(name, times=1):
            x, y, w, h = app.located(name)
            xdotool(display, "mousemove", "--window", window, str(x + w // 2), str(y + h // 2))
            for _ in range(times):
                xdotool(display, "click", "1")
                time.sleep(0.15)
            settle_x()
            app.go_on()

        click("tabBarItem0")
        click("tabBarItem2")
        click("startButton")
        click("pushUpButtonView", times=3)
        # A click into the field, then keys typed over what it holds.
        x, y, w, h = app.located("pushUpTextField")
        xdotool(display, "mousemove", "--window", window, str(x + w // 2), str(y + h // 2))
        xdotool(display, "click", "1")
        xdotool(display, "windowfocus", "--sync", window)
        xdotool(display, "key", "--window", window, "ctrl+a")
        xdotool(display, "type", "--window", window, "--delay", "50", "12")
        settle_x()
        if shots:
            screenshot(display, os.path.join(shots, "x11-entry-typed.png"))
        app.go_on()
        # A larger window: the tab bar's last item ends at its new right and bottom edges.
        width, height = 600, 1000
        xdotool(display, "windowsize", "--sync", window, str(width), str(height))
        settle_x()
        app.go_on()
        x, y, w, h = app.located("tabBarItem4")
        if abs(x + w - width) > 2 or abs(y + h - height) > 60 or y + h > height:
            fail("after the resize to %dx%d the last tab sits at %d,%d %dx%d" % (width, height, x, y, w, h), p)
        # The calendar tab, shown in the larger window, with its plus button in the new bottom right corner.
        x, y, w, h = app.located("entryButton")
        if not (width - 100 < x + w <= width and height - 160 < y + h <= height):
            fail("in the %dx%d window the calendar's plus button sits at %d,%d %dx%d" % (width, height, x, y, w, h), p)
        settle_x()
        if shots:
            screenshot(display, os.path.join(shots, "x11-calendar-resized.png"))
        app.go_on()
        out, err = p.communicate(timeout=GUARD)
        if p.returncode != 0:
            print(out.decode(errors="replace"))
            fail("the script failed: " + err.decode(errors="replace"))
        return 0
    finally:
        if app is not None and app.process.poll() is None:
            app.process.kill()
            app.process.wait()
        stop_x_server(server)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
