"""What the X drivers share: real-input.py's program, failure and key sender, and desktop-window.py's session
under a window manager. Their files are named as the tests are, which an import by name cannot take."""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def _load(name, file):
    spec = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


real_input = _load("real_input", "real-input.py")
desktop_window = _load("desktop_window", "desktop-window.py")
fail, Program, xdotool = real_input.fail, real_input.Program, real_input.xdotool
