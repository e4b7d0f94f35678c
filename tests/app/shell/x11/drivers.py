"""What the X drivers share: real-input.py's program, failure and key sender, and desktop-window.py's session
under a window manager. Their files are named as the tests are, which an import by name cannot take."""
import importlib.machinery
import os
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
