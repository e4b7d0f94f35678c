#!/usr/bin/env python3
"""Pages and tabs in plimset-pro, in an X server of a 1366x768 laptop screen (Xvfb) under a window manager
(openbox), with real clicks and keys (xdotool) and pages-and-tabs.script on the real clock:

1. A click on the lowest row of the tab bar, under an item, selects that item.
2. Settings > Reminders (below the window's fold: the script selects it), then "+" and Message, each opened by a
   click: the message page's field has the keyboard, and keys typed at once land in it; Return takes the message
   back to the editor.
3. The same page opened by the keyboard: Shift+Tab from the editor's first control comes into its options on
   Message, each option a stop of its own (Shift+Tab then reaches Repeat, Tab goes back to Message); Return opens
   the page, whose field has the keyboard, with its ring, and takes the keys typed at once.
4. The Settings item clicked again while a page is pushed on its tab (Reminders, App Permissions) goes back to
   the Settings screen.

The driver waits only for the lines the program prints and for the window to show. With a screenshot folder, a
picture of the window after each step is kept there. Exits 77 (skipped) only when the X server cannot start.

    pages-and-tabs.py PROGRAM SCRIPT [SCREENSHOT-FOLDER]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drivers import desktop_window, fail, keyboard_main, keyboard_session, real_input, xdotool  # noqa: E402

FIELD = "textField"


def walk(program, script, display, env, shots):
    app, focus, press, shot = keyboard_session(program, script, display, env, shots)
    p = app.process
    window = desktop_window.find_window(display, p.pid)
    words = app.line().split()
    if len(words) != 3 or words[0] != "window":
        fail("expected the window's size, got %r" % " ".join(words), p)
    height = int(words[2])

    def click_at(x, y):
        xdotool(display, "mousemove", "--window", str(window), str(x), str(y))
        xdotool(display, "click", "1")
        real_input.settle_x()
        app.go_on()

    def click(name):
        x, y, w, h = app.located(name)
        click_at(x + w // 2, y + h // 2)

    def click_lowest_row(name):
        x, y, w, h = app.located(name)
        click_at(x + w // 2, height - 1)

    def type_keys(text):
        xdotool(display, "type", "--delay", "50", text)
        real_input.settle_x()
        app.go_on()

    # 1. The lowest row of the tab bar.
    click_lowest_row("tabBarItem4")
    shot("pages-and-tabs-1-settings")

    # 2. By clicks.
    click("addButton")
    click("messageDetailLabel")
    name, _ = focus()
    shot("pages-and-tabs-2-message-clicked")
    if name != FIELD:
        fail("the message page opened by a click left the keyboard on %s, not on its field" % name, p)
    type_keys(" Now")
    shot("pages-and-tabs-2-typed")
    xdotool(display, "key", "Return")
    real_input.settle_x()
    app.go_on()

    # 3. By the keyboard.
    name, item = focus()
    for _ in range(60):
        if name == "optionsTable":
            break
        # Backwards: Tab on the time picker moves among its hours, minutes and half of the day.
        name, item = press("shift+Tab")
    if name != "optionsTable":
        fail("Shift+Tab never reached the editor's options", p)
    # Each option is a stop of its own: backwards Message (the last) comes first, then Repeat, and Tab goes back.
    if item != "Message":
        fail("Shift+Tab came into the editor's options on %r, not on Message" % item, p)
    focus()  # the walk's count starts again
    seen = [press("shift+Tab"), press("Tab")]
    if seen != [("optionsTable", "Repeat"), ("optionsTable", "Message")]:
        fail("Shift+Tab and Tab from Message went to %s, not to Repeat and back to Message" % seen, p)
    focus()  # the walk's count starts again
    name, _ = press("Return")
    shot("pages-and-tabs-3-message-by-keys")
    if name != FIELD:
        fail("the message page opened by the keyboard left the keyboard on %s, not on its field" % name, p)
    type_keys(" Again")

    # 4. The tab in view clicked again.
    click_lowest_row("tabBarItem4")
    shot("pages-and-tabs-4-settings-again")
    click("tabBarItem4")

    # 5. Stats from the lowest row.
    click_lowest_row("tabBarItem0")
    shot("pages-and-tabs-5-stats")
    app.go_on()
    app.finish("the script")


if __name__ == "__main__":
    sys.exit(keyboard_main(walk))
