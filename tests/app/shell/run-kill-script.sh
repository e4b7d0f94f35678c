#!/usr/bin/env bash
# Runs plimset-pro on KILL_SCRIPT in a fresh data folder and kills it (SIGKILL) once it has printed a line and
# waits in `pause`, as a process killed in the middle of a workout; then starts it again on the same folder with
# ANSWER_SCRIPT, which ends in `dump`: the stored workouts must have the sets EXPECTED (as run-dump-script.sh reads
# them, "[5] [9]"), and a start after that, with a script of `dump` alone, must read exactly the same.
#   run-kill-script.sh PROGRAM KILL_SCRIPT ANSWER_SCRIPT EXPECTED
set -u
program=$1 killScript=$2 answerScript=$3 expected=$4
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
sets() { grep -o '"sets":\[[0-9,]*\]' "$1" | sed 's/^"sets"://' | paste -sd' '; }
coproc RUN { PLIMSET_HOME="$home" exec "$program" --script "$killScript" 2>killed-stderr.txt; }
pid=$RUN_PID
# The line the script prints before its `pause`: what the killed program had counted.
if ! IFS= read -r said <&"${RUN[0]}"; then
  echo "the program ended before its pause"; cat killed-stderr.txt; exit 1
fi
kill -KILL "$pid"
wait "$pid"
status=$?
[ "$status" = 137 ] || { echo "the program was not killed (status $status): $said"; cat killed-stderr.txt; exit 1; }
if ! PLIMSET_HOME="$home" "$program" --script "$answerScript" >first.txt 2>stderr.txt; then
  echo "the start after the kill failed"; cat stderr.txt; exit 1
fi
[ "$(sets first.txt)" = "$expected" ] || { echo "stored sets: $(sets first.txt), expected: $expected"; cat first.txt; exit 1; }
printf 'dump\n' >restart.script
if ! PLIMSET_HOME="$home" "$program" --script restart.script >second.txt 2>stderr.txt; then
  echo "the restart failed"; cat stderr.txt; exit 1
fi
cmp -s first.txt second.txt || { echo "after a restart:"; cat second.txt; echo "before it:"; cat first.txt; exit 1; }
