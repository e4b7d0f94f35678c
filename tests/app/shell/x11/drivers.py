"""What the X drivers share: real-input.py's program, failure and key sender, and desktop-window.py's session
under a window manager. Their files are named as the tests are, which an import by name cannot take."""
import importlib.machinery
import os
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))


def _load(name, file):
    path = os.path.join(HERE, file)
    module = types.ModuleType(name)
    module.__file__ = path
    importlib.machinery.SourceFileLoader(name, path).exec_module(module)
    return module


real_input = _load("real_input", "real-input.py")
desktop_window = _load("desktop_window", "desktop-window.py")
fail, Program, xdotool = real_input.fail, real_input.Program, real_input.xdotool


def keyboard_session(program, script, display, env, shots):
    """The program on the real clock in its activated window, for a walk with real keys: returns the program,
    focus() (the control the program says has the keyboard, and the item of a list it is on; the screen in front is
    then app.screen), press(key) (a key, then the focus it moved to) and shot(name) (a picture of the window, with a
    screenshot folder)."""
    app = Program([program, "--script", script, "--real-clock"], env)
    window = desktop_window.find_window(display, app.process.pid)
    xdotool(display, "windowactivate", "--sync", str(window))

    def focus():
        line = app.line()
        # `focus-walk` names the screen in front after " @"; `focus` does not.
        if " @" in line:
            line, _, screen = line.rpartition(" @")
        else:
            screen = ""
        words = line.split(None, 2)
        if len(words) < 2 or words[0] != "focus":
            fail("expected the focused control, got %r" % line, app.process)
        app.screen = screen
        return words[1], words[2] if len(words) > 2 else ""

    def press(key):
        xdotool(display, "key", key)
        app.go_on()
        return focus()

    def shot(name):
        if shots:
            real_input.screenshot(display, os.path.join(shots, name + ".png"), window)

    return app, focus, press, shot


def keyboard_main(walk):
    """A keyboard walk's command line, PROGRAM SCRIPT [SCREENSHOT-FOLDER]: walk(program, script, display, env, shots)
    in a 1366x768 X server under openbox, with a data folder of its own."""
    program, script = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None

    def body(display, env, home):
        walk(program, script, display, dict(env, PLIMSET_HOME=os.path.join(home, "app")), shots)

    return desktop_window.desktop_session("1366x768x24", ("xdotool", "openbox", "wmctrl", "xwd"),
                                          "plimset-keys-", body)
