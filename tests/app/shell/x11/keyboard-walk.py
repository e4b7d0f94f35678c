#!/usr/bin/env python3
"""plimset-pro with the keyboard alone, in an X server of a 1366x768 laptop screen (Xvfb) under a window manager
(openbox), driven with real keys (xdotool) and keyboard-walk.script on the real clock:

1. The Calendar tab: Tab until the month grid has the keyboard (it starts on today), Left, Left and Up move the
   day (a day, a day, a week), Return opens that day's page.
2. A workout's rest: the keyboard is on one of the rest's buttons when it comes, and six Tabs go round the rest's
   three buttons only, never to the workout's controls beneath it.
3. A sheet presented over the rest takes the keyboard, and Escape closes it with the keyboard back on the rest's
   button that had it.

The driver waits only for the lines the program prints (`focus-walk` prints the focus once each key has moved it)
and for the window to show. With a screenshot folder, a picture of the window after each step is kept there.
Exits 77 (skipped) only when the X server cannot start.

    keyboard-walk.py PROGRAM SCRIPT [SCREENSHOT-FOLDER]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drivers import fail, keyboard_main, keyboard_session  # noqa: E402

REST_BUTTONS = {"subtractButton", "addButton", "stopButton"}


def walk(program, script, display, env, shots):
    app, focus, press, shot = keyboard_session(program, script, display, env, shots)
    p = app.process

    # 1. Tab to the month grid.
    name, item = focus()
    for _ in range(60):
        if name == "calendar":
            break
        name, item = press("Tab")
    if name != "calendar":
        fail("Tab never reached the month grid", p)
    name, item = focus()
    if (name, item) != ("calendar", "March 5, 2024"):
        fail("the grid did not start on today, March 5, 2024: the keyboard is on %s %r" % (name, item), p)
    shot("keyboard-walk-1-grid")
    moves = (("Right", "March 6, 2024"), ("Left", "March 5, 2024"), ("Left", "March 4, 2024"),
             ("Left", "March 3, 2024"), ("Up", "February 25, 2024"), ("Down", "March 3, 2024"),
             ("Up", "February 25, 2024"))
    for step, (key, day) in enumerate(moves, start=2):
        name, item = press(key)
        if (name, item) != ("calendar", day):
            fail("%s: the keyboard is on %s %s, not on the grid's %s" % (key, name, item, day), p)
        shot("keyboard-walk-%d-%s" % (step, key.lower()))
    # The script checks that the day's page came, titled with the day.
    press("Return")
    shot("keyboard-walk-9-day-page")

    # 2. The rest.
    name, _ = focus()
    if name not in REST_BUTTONS:
        fail("when the rest came the keyboard stayed on %s" % name, p)
    reached = {name}
    for _ in range(6):
        name, _ = press("Tab")
        if name not in REST_BUTTONS:
            fail("Tab reached %s beneath the rest" % name, p)
        reached.add(name)
    shot("keyboard-walk-10-rest")
    if reached != REST_BUTTONS:
        fail("Tab reached %s of the rest's buttons %s" % (sorted(reached), sorted(REST_BUTTONS)), p)

    # 3. A sheet over the rest takes the keyboard; Escape closes it and gives the keyboard back to the rest's button.
    before = name
    name, _ = focus()
    if name in REST_BUTTONS or name == "-":
        fail("the sheet over the rest did not take the keyboard (it is on %s)" % name, p)
    shot("keyboard-walk-11-sheet")
    name, _ = press("Escape")
    if name != before:
        fail("after Escape closed the sheet the keyboard is on %s, not back on %s" % (name, before), p)
    shot("keyboard-walk-12-sheet-closed")
    app.go_on()
    app.finish("the script")


if __name__ == "__main__":
    sys.exit(keyboard_main(walk))
