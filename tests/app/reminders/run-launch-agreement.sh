#!/usr/bin/env bash
# A request written for a reminder that was never saved (a kill between the two) goes at the next launch; the
# requests of the stored reminders stay. Makes a weekday reminder with the first script, adds such a request to
# the pending-requests file, launches again with the second script.
set -u
program=$1 make=$2 launch=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
PLIMSET_HOME="$home" "$program" --script "$make" >stdout.txt 2>stderr.txt || { cat stderr.txt; exit 1; }
pending="$home/notifications/pending.json"
orphan='{"armedFrom":731340450.0,"body":"Orphan","identifier":"reminder-00000000-0000-4000-8000-000000000000","sound":"default","trigger":{"hour":6,"minute":0,"repeats":true,"weekday":1}}'
sed -i "s/\"requests\":\[/\"requests\":[$orphan,/" "$pending"
grep -q '"body":"Orphan"' "$pending" || { echo "the orphan was not written:"; cat "$pending"; exit 1; }
PLIMSET_HOME="$home" "$program" --script "$launch" >stdout.txt 2>stderr.txt || { cat stderr.txt; exit 1; }
if grep -q '"body":"Orphan"' "$pending"; then echo "the request of no reminder is still pending:"; cat "$pending"; exit 1; fi
[ "$(grep -oE '"identifier":"reminder-[0-9A-F-]{36}"' "$pending" | sort -u | wc -l)" = 5 ] || {
  echo "the reminder's requests:"; cat "$pending"; exit 1; }
