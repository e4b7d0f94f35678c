#!/usr/bin/env python3
"""Reads the exports that export.script wrote with the standard csv and json modules and checks that every
push-up of the history is there: 47 push-ups in 3 workouts for the lifetime, 12 in 1 for yesterday."""
import csv
import datetime
import json
import sys

HEADER = ["exportDate", "version", "filter_start_date", "filter_end_date", "#workouts", "workout_start_date",
          "workout_end_date", "workout_type", "#sets", "set_start_date", "set_end_date", "#push_ups_in_set",
          "push_up_timestamp"]


def date(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S %z")


def check_csv(path, workouts, push_ups, first_instant):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    assert rows[0] == HEADER, rows[0]
    data = rows[1:]
    assert all(len(r) == 13 for r in data), [r for r in data if len(r) != 13]
    assert {r[4] for r in data} == {str(workouts)}, {r[4] for r in data}
    assert date(data[0][2]) == first_instant, data[0][2]
    stamps = [date(r[12]) for r in data if r[12]]
    assert len(stamps) == push_ups, (path, len(stamps))
    assert len({r[5] for r in data}) == workouts
    for r in data:
        assert date(r[9]) <= date(r[12]) <= date(r[10]), r


def check_json(path, workouts, push_ups):
    with open(path, encoding="utf-8") as f:
        export = json.load(f)
    assert list(export.keys()) == ["workouts", "exportDate", "version"], list(export.keys())
    assert len(export["workouts"]) == workouts
    counted = 0
    for w in export["workouts"]:
        assert list(w.keys()) == ["sets", "start", "end", "workoutType", "rests"], list(w.keys())
        for s in w["sets"]:
            assert s["pushUpsCount"] == len(s["pushUps"])
            for p in s["pushUps"]:
                assert s["start"] <= p["timestamp"] <= s["end"]
            counted += len(s["pushUps"])
    assert counted == push_ups, counted


def main(folder):
    check_csv(f"{folder}/export.csv", 3, 47, date("0001-01-01 00:00:00 +0000"))
    check_json(f"{folder}/export.json", 3, 47)
    check_csv(f"{folder}/yesterday.csv", 1, 12, date("2024-03-04 00:00:00 +0000"))
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
