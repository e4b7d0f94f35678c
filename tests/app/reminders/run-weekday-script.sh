#!/usr/bin/env bash
# Runs plimset-pro on the weekday-reminder script in a fresh data folder, then checks the pending-requests file:
# five weekly requests, Monday (2) to Friday (6), at 7:30, with the message as typed.
set -u
program=$1 script=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
PLIMSET_HOME="$home" "$program" --script "$script" >stdout.txt 2>stderr.txt || { cat stderr.txt; exit 1; }
pending="$home/notifications/pending.json"
[ -s "$pending" ] || { echo "no pending-requests file"; exit 1; }
triggers=$(grep -o '"trigger":{[^}]*}' "$pending")
expected='"trigger":{"hour":7,"minute":30,"repeats":true,"weekday":2}
"trigger":{"hour":7,"minute":30,"repeats":true,"weekday":3}
"trigger":{"hour":7,"minute":30,"repeats":true,"weekday":4}
"trigger":{"hour":7,"minute":30,"repeats":true,"weekday":5}
"trigger":{"hour":7,"minute":30,"repeats":true,"weekday":6}'
[ "$triggers" = "$expected" ] || { echo "pending triggers:"; echo "$triggers"; exit 1; }
[ "$(grep -o '"body":"<b>Push-ups!</b>"' "$pending" | wc -l)" = 5 ] || { echo "bodies:"; cat "$pending"; exit 1; }
[ "$(grep -oE '"identifier":"reminder-[0-9A-F-]{36}"' "$pending" | sort -u | wc -l)" = 5 ] || {
  echo "identifiers:"; cat "$pending"; exit 1; }
