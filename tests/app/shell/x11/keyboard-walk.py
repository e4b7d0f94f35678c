#!/usr/bin/env python3
"""plimset-pro with the keyboard alone, in an X server of a 1366x768 laptop screen (Xvfb) under a window manager
(openbox), driven with real keys (xdotool) and keyboard-walk.script on the real clock:

1. The Calendar tab: Tab until the month grid has the keyboard (it starts on today), Left, Left and Up move the
   day (a day, a day, a week), Return opens that day's page. Tab until the day's chart has the keyboard: it is in
   view with its ring over no bar; Escape goes back to the month.
2. Settings: Tab to its tab, Return, Tab to its list; Down to each row that leads to a page, Return opens it and
   Escape comes back to the same row; Down never stops on a header or footer. Then Reminders: Return on its row,
   Return on the permission alert's Allow, Tab to "+" and Return; in the editor the Message row by Tab (Shift+Tab
   to Repeat, Tab back), Return opens the message page with its field focused, typed keys land in it, Return hands
   the message to the editor, Escape closes the editor and Escape goes back to Settings on the Reminders row.
   Support Plimset's sheet and Delete All Workouts' alert open by Return with the keyboard in them, and Escape
   closes them (the alert keeping the workouts) with the keyboard back on the row.
3. A workout by keys alone: Tab to the start button and Return, Space on the counter the workout opens with, the
   automatic pause's button (ten seconds on the real clock) resumes it by Return with the keyboard back on the
   counter, Space again, Tab to the stop button and Return: the summary holds the three push-ups in two sets.
4. A workout's rest: the keyboard is on one of the rest's buttons when it comes, and six Tabs go round the rest's
   three buttons only, never to the workout's controls beneath it.
5. A sheet presented over the rest takes the keyboard, and Escape closes it with the keyboard back on the rest's
   button that had it.

The driver waits only for the lines the program prints (`focus-walk` prints the focus once each key has moved it)
and for the window to show. With a screenshot folder, a picture of the window after each step is kept there.
Exits 77 (skipped) only when the X server cannot start.

    keyboard-walk.py PROGRAM SCRIPT [SCREENSHOT-FOLDER]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drivers import fail, keyboard_main, keyboard_session, xdotool  # noqa: E402

REST_BUTTONS = {"subtractButton", "addButton", "stopButton"}


# The Settings rows that lead to a page of their own, and the page.
SETTINGS_PAGES = {
    "Voice": "VoicesTableViewController",
    "Workout Settings": "WorkoutSettingsTableViewController",
    "Goals": "GoalsTableViewController",
    "Health Records": "AppleHealthViewController",
    "Theme Color": "ThemeCollectionViewController",
    "Export Data": "ExportTableViewController",
    "App Permissions": "AppPermissionsViewController",
}


def reach(focus, press, target, tries, what, p, key="Tab"):
    """Presses `key` until the keyboard is on `target`, at most `tries` times; fails with `what` otherwise. Gives the
    focus it reached (name and item)."""
    name, item = focus()
    for _ in range(tries):
        if name == target:
            return name, item
        name, item = press(key)
    if name != target:
        fail(what, p)
    return name, item


def settings_pages(app, focus, press, shot):
    p = app.process
    reach(focus, press, "tabBarItem4", 60, "Tab never reached the Settings tab", p)
    focus()
    press("Return")
    if app.screen != "SettingsTableViewController":
        fail("Return on the Settings tab left %s in front" % app.screen, p)
    reach(focus, press, "settingsTable", 60, "Tab never reached the Settings list", p)
    # The walk of 60 keys.
    name, item = focus()
    keys = 0
    opened = []
    rows = [item]
    while item != "App Permissions" or "App Permissions" not in opened:
        if keys > 50:
            fail("the Settings walk ran out of keys on %s (rows %s)" % (item, rows), p)
        if item in SETTINGS_PAGES and item not in opened:
            row = item
            name, _ = press("Return")
            keys += 1
            if app.screen != SETTINGS_PAGES[row]:
                fail("Return on the row %s brought %s, not %s" % (row, app.screen, SETTINGS_PAGES[row]), p)
            shot("keyboard-walk-settings-%s" % row.lower().replace(" ", "-"))
            name, item = press("Escape")
            keys += 1
            if app.screen != "SettingsTableViewController" or (name, item) != ("settingsTable", row):
                fail("Escape from %s left %s in front with the keyboard on %s %s" % (row, app.screen, name, item), p)
            opened.append(row)
            continue
        name, item = press("Down")
        keys += 1
        if name != "settingsTable":
            fail("Down on the Settings list moved the keyboard to %s" % name, p)
        rows.append(item)
    if sorted(opened) != sorted(SETTINGS_PAGES):
        fail("the keys opened %s of the Settings pages %s" % (opened, sorted(SETTINGS_PAGES)), p)
    # (The counting method's segments and the picture's preview are rows of their own controls, named by none.)
    for headerish in ("COUNTING METHOD", "SOUND", "SOUNDS", "SETTINGS", "COUNTER PICTURE", "ABOUT", "DATA"):
        if headerish in rows:
            fail("Down stopped on a row that does nothing (%r) among %s" % (headerish, rows), p)
    while keys < 60:
        press("Up" if keys % 2 == 0 else "Down")
        keys += 1
    return rows


def reminders(app, focus, press, type_keys, rows, shot):
    """Reminders by keys alone: its row and Return, Return on the permission alert's Allow, Tab to "+" and Return,
    the editor's Message row by Tab, Return, then typing in the message page's field."""
    p = app.process
    name, item = focus()
    if "Reminders" not in rows:
        fail("the Settings walk never went through Reminders (rows %s)" % rows, p)
    # The walk ended at the list's end, below Reminders.
    for _ in range(len(rows)):
        if item == "Reminders":
            break
        name, item = press("Up")
        if name != "settingsTable":
            fail("Up on the Settings list moved the keyboard to %s" % name, p)
    if item != "Reminders":
        fail("Up never reached Reminders on the Settings list", p)
    name, _ = press("Return")
    shot("keyboard-walk-reminders-alert")
    if name != "alertAction:Allow":
        fail("Return on Reminders left the keyboard on %s, not on the permission alert's Allow" % name, p)
    name, _ = press("Return")
    if app.screen != "RemindersTableViewController":
        fail("Allow left %s in front, not the Reminders page" % app.screen, p)
    for _ in range(10):
        if name == "addButton":
            break
        name, _ = press("Tab")
    if name != "addButton":
        fail("Tab never reached the Reminders page's add button", p)
    shot("keyboard-walk-reminders")
    name, item = press("Return")
    if app.screen != "AddReminderViewController":
        fail("Return on the add button brought %s, not the reminder editor" % app.screen, p)
    # Backwards, for Tab on the time picker goes through its hours, minutes and half of the day first.
    for _ in range(10):
        if name == "optionsTable":
            break
        name, item = press("shift+Tab")
    if (name, item) != ("optionsTable", "Message"):
        fail("Shift+Tab came into the editor's options on %s %r, not on Message" % (name, item), p)
    # The Message row is a Tab stop of its own: from Repeat, one Tab.
    seen = [press("shift+Tab"), press("Tab")]
    if seen != [("optionsTable", "Repeat"), ("optionsTable", "Message")]:
        fail("Shift+Tab and Tab from Message went to %s, not to Repeat and back to Message" % seen, p)
    shot("keyboard-walk-reminders-message-row")
    name, _ = press("Return")
    if (name, app.screen) != ("textField", "AddReminderMessageViewController"):
        fail("Return on Message left %s in front with the keyboard on %s, not the message page's field" %
             (app.screen, name), p)
    shot("keyboard-walk-reminders-message-page")
    type_keys(" By keys")


def reminders_back(app, focus, press, shot):
    """Return hands the message to the editor, Escape closes the editor and Escape goes back to Settings, on the
    Reminders row."""
    p = app.process
    focus()
    press("Return")
    if app.screen != "AddReminderViewController":
        fail("Return on the message page left %s in front, not the reminder editor" % app.screen, p)
    shot("keyboard-walk-reminders-message-taken")
    focus()
    name, _ = press("Escape")
    if app.screen != "RemindersTableViewController":
        fail("Escape on the reminder editor left %s in front, not the Reminders page" % app.screen, p)
    name, item = press("Escape")
    if app.screen != "SettingsTableViewController" or (name, item) != ("settingsTable", "Reminders"):
        fail("Escape from Reminders left %s in front with the keyboard on %s %s" % (app.screen, name, item), p)


# Settings rows that open no page but a sheet or an alert over Settings, and what then has the keyboard: the tips
# sheet, and the alert asking before all workouts are deleted, whose Escape keeps them.
SETTINGS_LAYERS = (("Support Plimset", "DonoViewController"), ("Delete All Workouts", "alertAction:"))
LAYERS_KEYS = 20


def settings_layers(app, focus, press, rows, shot):
    """From the Reminders row, Down to each row of SETTINGS_LAYERS, Return opens its sheet or alert with the
    keyboard in it, and Escape closes it with the keyboard back on the row; Up and Down make up LAYERS_KEYS."""
    p = app.process
    name, item = focus()
    keys = 0
    for row, shown in SETTINGS_LAYERS:
        while item != row:
            if keys >= LAYERS_KEYS - 2 or item not in rows + ["Delete All Workouts"]:
                fail("Down on the Settings list never reached %s (on %s %r)" % (row, name, item), p)
            name, item = press("Down")
            keys += 1
        name, _ = press("Return")
        keys += 1
        if shown.endswith(":") and not name.startswith(shown):
            fail("Return on %s left the keyboard on %s, not on its alert" % (row, name), p)
        if not shown.endswith(":") and (app.screen != shown or name in ("settingsTable", "-")):
            fail("Return on %s brought %s with the keyboard on %s, not %s with it" % (row, app.screen, name, shown), p)
        shot("keyboard-walk-settings-%s" % row.lower().replace(" ", "-"))
        name, item = press("Escape")
        keys += 1
        if app.screen != "SettingsTableViewController" or (name, item) != ("settingsTable", row):
            fail("Escape from %s's %s left %s in front with the keyboard on %s %s" % (row, shown, app.screen, name,
                                                                                    item), p)
    # Up first: the last row of the list is the one above which the keyboard now is.
    for pad in range(LAYERS_KEYS - keys):
        press("Up" if pad % 2 == 0 else "Down")


def keyboard_workout(app, focus, press, count, shot):
    """A workout by keys alone: Tab to the start button and Return; after the countdown the keyboard is on the
    counter, and Space counts at once (twice); the automatic pause comes with the keyboard on its button, and Return
    there resumes the workout with the keyboard back on the counter, where Space counts again; Tab to the workout's
    stop button and Return ends it (the script checks the counts and the summary)."""
    p = app.process
    reach(focus, press, "startButton", 30, "Tab never reached the start button", p)
    shot("keyboard-workout-1-start")
    focus()
    press("Return")
    name, _ = focus()
    if name != "pushUpButtonView":
        fail("the workout opened with the keyboard on %s, not on its counter" % name, p)
    shot("keyboard-workout-2-opened")
    count(2)
    # The script waits for the pause.
    name, _ = focus()
    if name != "stopButton":
        fail("when the automatic pause came the keyboard was on %s, not on its button" % name, p)
    shot("keyboard-workout-3-paused")
    focus()
    name, _ = press("Return")
    if name != "pushUpButtonView":
        fail("Return on the pause's button left the keyboard on %s, not on the counter" % name, p)
    shot("keyboard-workout-4-resumed")
    count(1)
    reach(focus, press, "endButton", 10, "Tab never reached the workout's stop button", p)
    shot("keyboard-workout-5-stop")
    focus()
    press("Return")
    focus()
    shot("keyboard-workout-6-summary")
    app.go_on()


def walk(program, script, display, env, shots):
    app, focus, press, shot = keyboard_session(program, script, display, env, shots)
    p = app.process

    # 1. Tab to the month grid.
    name, item = reach(focus, press, "calendar", 60, "Tab never reached the month grid", p)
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

    # The day's chart, in view when it has the keyboard (the script checks its ring), then Escape back.
    reach(focus, press, "chartView", 60, "Tab never reached the day's chart", p)
    shot("keyboard-walk-9-chart")
    focus()
    press("Escape")
    if app.screen != "CalendarViewController":
        fail("Escape on the day's page left %s in front, not the month" % app.screen, p)

    # Settings by keys: its tab, its list, each page a row leads to and back.
    rows = settings_pages(app, focus, press, shot)

    # Reminders, its permission alert, its editor and the editor's message page, by keys alone, then back.
    def type_keys(text):
        # xdotool returns once the server has the keys; the script reads them before it checks the field.
        xdotool(display, "type", "--delay", "50", text)
        app.go_on()

    reminders(app, focus, press, type_keys, rows, shot)
    reminders_back(app, focus, press, shot)
    settings_layers(app, focus, press, rows, shot)

    # A workout by keys, through its automatic pause.
    def count(times):
        for _ in range(times):
            xdotool(display, "key", "space")
        app.go_on()

    keyboard_workout(app, focus, press, count, shot)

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
