#!/usr/bin/env python3
"""The Leaderboard tab in a real window while its server is away: plimset-pro on a 1366x768 laptop screen (Xvfb)
under a window manager (openbox), against a plimset-backend of the driver's own on loopback, driven with real
clicks (xdotool) and leaderboard-server-away.script on the real clock.

1. The user's friends board shows the user and two friends: the script shares an invitation, two players of the
   driver's (signed in over HTTP) accept it and send their totals, and a click on the refresh button shows them.
2. The server stops. A click on "Global" (no records of it yet), a click on the refresh button there, a click on
   "Friends" (whose records were kept, so the board waits for their answer without placeholders) and a click on
   the refresh button there: after each the board shows the retry cell, "An Error Occurred" / "Please try again" /
   "Retry", where the window shows it.
3. The server starts again on its data and port; a click on the retry cell's "Retry" shows the friends again.

The driver waits only on the program's lines and the server's banner, never on a time. With a screenshot folder,
the window is kept there at each step. Exits 77 (skipped) only when the X server cannot start.

    leaderboard-server-away.py PROGRAM BACKEND SCRIPT [SCREENSHOT-FOLDER]
"""
import json
import os
import select
import socket
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drivers import Program, desktop_window, fail, real_input, xdotool  # noqa: E402

RETRY_TEXTS = (("retryTitleLabel", "An Error Occurred"), ("retryMessageLabel", "Please try again"),
               ("retryButton", "Retry"))
FRIENDS = (("Anna Friend", 120), ("Ben Friend", 80))


class Server:
    """plimset-backend on 127.0.0.1 with SQLite in `folder`: a free port at the first start, the same one after."""

    def __init__(self, backend, folder):
        self.backend, self.folder, self.port, self.process, self.holder = backend, folder, 0, None, None

    def start(self):
        if self.holder is not None:
            self.holder.close()
            self.holder = None
        argv = [self.backend, "--listen", "127.0.0.1", "--port", str(self.port), "--data", self.folder,
                "--sign-in-limit", "0", "--invite-limit", "0", "--connections-per-address", "0",
                "--access-log", os.path.join(self.folder, "access.log")]
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], real_input.GUARD)
        banner = self.process.stdout.readline().decode(errors="replace").strip() if ready else ""
        if "listening on" not in banner:
            self.stop()
            fail("plimset-backend did not start: %r %s" % (banner, self.process.stderr.read().decode(errors="replace")))
        port = int(banner.rsplit(":", 1)[1].split()[0])
        if self.port and port != self.port:
            fail("plimset-backend started again on port %d, not %d" % (port, self.port))
        self.port = port

    def stop(self, hold=False):
        if self.process is None:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=real_input.GUARD)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None
        if hold:
            # While the server is away its port stays the driver's: a socket bound to it without listening refuses
            # every connection as a stopped server's port does, and keeps the other programs of a busy machine
            # (their servers, their outgoing connections) from taking it before the server starts again there.
            self.holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                self.holder.bind(("127.0.0.1", self.port))
            except OSError:
                self.holder.close()
                self.holder = None

    def log(self):
        try:
            with open(os.path.join(self.folder, "access.log"), errors="replace") as f:
                return f.read()[-4000:]
        except OSError as error:
            return str(error)

    def address(self):
        return "http://127.0.0.1:%d" % self.port

    def call(self, name, data, token=None):
        """One callable over HTTP: its result, or a failure naming the call and the server's answer."""
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        request = urllib.request.Request(self.address() + "/" + name, data=json.dumps({"data": data}).encode(),
                                         headers=headers, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=real_input.GUARD) as reply:
                return json.load(reply)["result"]
        except Exception as error:  # noqa: BLE001 - any failure of the seeding ends the test with its reason
            fail("%s: %s" % (name, error))


def befriend(server, invitation):
    """The driver's two players sign in, accept the user's invitation and send their totals."""
    parts = invitation.rstrip("/").split("/")
    inviter, token = parts[-2], parts[-1]
    for number, (name, total) in enumerate(FRIENDS, start=1):
        player = "G:server-away-friend-%d" % number
        session = server.call("signIn", {"playerId": player, "teamPlayerId": "T:" + player[2:], "displayName": name})
        server.call("friendsAcceptInvite", {"inviterUID": inviter, "inviteToken": token}, session["token"])
        server.call("authSignIn", {"displayName": name, "gkId": player, "teamPlayerId": "T:" + player[2:],
                                   "lifetimePushUpCount": total, "dailyPushUpCount": total,
                                   "weeklyPushUpCount": total, "monthlyPushUpCount": total,
                                   "yearlyPushUpCount": total}, session["token"])


def away(program, backend, script, display, env, home, shots):
    server = Server(backend, os.path.join(home, "server"))
    os.makedirs(server.folder)
    server.start()
    app = None
    try:
        data = os.path.join(home, "app")
        app = Program([program, "--script", script, "--real-clock"],
                      dict(env, PLIMSET_HOME=data, PLIMSET_BACKEND_URL=server.address()))
        p = app.process
        window = desktop_window.find_window(display, p.pid)
        xdotool(display, "windowactivate", "--sync", str(window))

        def shot(name):
            if shots:
                real_input.settle_x()
                real_input.screenshot(display, os.path.join(shots, "leaderboard-away-%s.png" % name), window)

        def click(name):
            x, y, w, h = app.located(name)
            xdotool(display, "mousemove", "--window", str(window), str(x + w // 2), str(y + h // 2))
            xdotool(display, "click", "1")
            # As the other drivers do: the X server hands the click to the program's connection before the
            # script's pause ends, so that the board the script prints is the one after the click.
            real_input.settle_x()
            app.go_on()

        def board(expected, step):
            """The board the script prints: its state line and its places."""
            state = app.line()
            if state != expected[0]:
                fail("%s: the board is %r, not %r; the server's log:\n%s" % (step, state, expected[0],
                                                                              server.log()), p)
            for place in expected[1:]:
                line = app.line()
                if line != place:
                    fail("%s: place %r, not %r" % (step, line, place), p)

        def retry_cell(step, segment, layout="single"):
            board(["leaderboard %s all error %s" % (segment, layout)], step)
            for name, text in RETRY_TEXTS:
                line = app.line()
                if line != "%s %s" % (name, text):
                    fail("%s: %r, not the retry cell's %s %r" % (step, line, name, text), p)
            shot(step)

        # 1. The friends board of the user and two friends.
        preview = app.line()
        if not preview.startswith("sharePreview ") or "/invite/" not in preview:
            fail("expected the shared invitation, got %r" % preview, p)
        befriend(server, preview.split()[-1])
        click("refreshButton")
        board(["leaderboard friends all board sectioned", "1 120 Anna Friend", "2 80 Ben Friend"], "the friends board")
        own = app.line()
        if not own.startswith("3 0 "):
            fail("expected the user's own place after the friends, got %r" % own, p)
        friends = ["1 120 Anna Friend", "2 80 Ben Friend", own]
        shot("1-friends")

        # 2. The server away: every board ends in the retry cell.
        server.stop(hold=True)
        click("globalSegment")
        # A switch reloads without the refresh's handler: the layout stays sectioned until a refresh fails.
        retry_cell("2-global", "global", "sectioned")
        click("refreshButton")
        retry_cell("3-global-refreshed", "global")
        click("friendsSegment")
        retry_cell("4-friends", "friends")
        click("refreshButton")
        retry_cell("5-friends-refreshed", "friends")

        # 3. The server back: Retry shows the friends.
        server.start()
        click("retryButton")
        board(["leaderboard friends all board single"] + friends, "after Retry with the server back")
        shot("6-retried")
        app.go_on()
        app.finish("the script")
    finally:
        if app is not None and app.process.poll() is None:
            app.process.kill()
            app.process.wait()
        server.stop()
        if server.holder is not None:
            server.holder.close()


def main():
    program, backend, script = sys.argv[1], sys.argv[2], sys.argv[3]
    shots = sys.argv[4] if len(sys.argv) > 4 else None

    def body(display, env, home):
        away(program, backend, script, display, env, home, shots)

    return desktop_window.desktop_session("1366x768x24", ("xdotool", "openbox", "wmctrl", "xwd"),
                                          "plimset-board-away-", body)


if __name__ == "__main__":
    sys.exit(main())
