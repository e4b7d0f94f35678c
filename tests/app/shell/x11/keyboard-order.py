#!/usr/bin/env python3
"""The order of the keyboard in plimset-pro, in an X server of a 1366x768 laptop screen (Xvfb) under a window
manager (openbox), driven with real keys (xdotool) and keyboard-order.script on the real clock:

1. After launch no control has the keyboard; the first Tab reaches a control of the shown screen (the script
   checks its ring), not the tab bar.
2. A day's page opened with Return from the month grid gives the keyboard to its first control, which deletes
   nothing; Tab goes once round the page's controls as they are seen, each once, the tab bar last, and Shift+Tab
   goes round the other way; the day's pages are one stop, not a second one for the day's scrolling content.
3. On the Stats tab (two weeks of workouts) Tab goes once round: the page, the range's segments, the chart pager
   (each one stop: it turns between the weeks), then the tab bar.

The driver waits only for the lines the program prints (`focus-walk` prints the focus once each key has moved it)
and for the window to show. With a screenshot folder, a picture of the window after each step is kept there.
Exits 77 (skipped) only when the X server cannot start.

    keyboard-order.py PROGRAM SCRIPT [SCREENSHOT-FOLDER]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drivers import fail, keyboard_main, keyboard_session  # noqa: E402

TAB_BAR = ["tabBarItem%d" % i for i in range(5)]
DESTRUCTIVE = {"deleteWorkoutButton", "deleteButton"}
# The day's page as it is seen: the navigation bar's back button, the page's bar (its buttons right-aligned, left
# to right), the week strip, the day's pages (one stop, whose keys also scroll the day's content), the workout's
# chart in that content, then the tab bar.
DAY_FIRST = "navigationBackButton"
DAY_ROUND = ["deleteWorkoutButton", "shareWorkoutButton", "addEntryButton", "weekStrip", "dayPages",
             "chartView"] + TAB_BAR + [DAY_FIRST]
# The Stats tab: the page's scroll area, the range's segments (one stop, the chosen one: the arrows move among
# them), the chart pager (one stop round its charts), the bars of the chart in view (one stop, the first bar while
# none is selected: the arrows move among them), then the tab bar.
STATS_ROUND = ["statsView", "timeRangeSegment0", "chartCollectionView", "chartBar1"] + TAB_BAR + ["statsView"]


def walk(program, script, display, env, shots):
    app, focus, press, shot = keyboard_session(program, script, display, env, shots)
    p = app.process

    def round_of(key, count):
        return [press(key)[0] for _ in range(count)]

    # 1. After launch.
    name, _ = focus()
    if name != "-":
        fail("after launch the keyboard is on %s before any key" % name, p)
    name, _ = press("Tab")
    if name == "-" or name in TAB_BAR:
        fail("the first Tab reached %s, not a control of the start screen" % name, p)
    shot("keyboard-order-1-launch")

    # 2. The day's page.
    name, item = focus()
    for _ in range(60):
        if name == "calendar":
            break
        name, item = press("Tab")
    if (name, item) != ("calendar", "March 5, 2024"):
        fail("Tab did not reach today on the month grid: the keyboard is on %s %r" % (name, item), p)
    focus()  # the walk's count starts again
    name, _ = press("Return")
    shot("keyboard-order-2-day")
    if name in DESTRUCTIVE:
        fail("the day's page opened with the keyboard on %s" % name, p)
    if name != DAY_FIRST:
        fail("the day's page opened with the keyboard on %s, not its first control %s" % (name, DAY_FIRST), p)
    focus()
    seen = round_of("Tab", len(DAY_ROUND))
    if seen != DAY_ROUND:
        fail("Tab went round the day's page as %s, not %s" % (seen, DAY_ROUND), p)
    focus()
    back = round_of("shift+Tab", len(DAY_ROUND))
    expected_back = list(reversed(DAY_ROUND[:-1])) + [DAY_FIRST]
    if back != expected_back:
        fail("Shift+Tab went round the day's page as %s, not %s" % (back, expected_back), p)

    # 3. The Stats tab.
    # The tab came with a click on its item: the keyboard is on the tab's first control, or on none.
    name, _ = focus()
    cycle = STATS_ROUND[:-1]
    if name != "-" and name != cycle[0]:
        fail("the Stats tab came with the keyboard on %s, not on its first control %s" % (name, cycle[0]), p)
    start = 0 if name == "-" else 1
    expected = [cycle[(start + i) % len(cycle)] for i in range(len(STATS_ROUND))]
    seen = round_of("Tab", len(STATS_ROUND))
    shot("keyboard-order-3-stats")
    if seen != expected:
        fail("Tab went round the Stats tab as %s (from %s), not %s" % (seen, name, expected), p)
    app.go_on()
    app.finish("the script")


if __name__ == "__main__":
    sys.exit(keyboard_main(walk))
