#!/usr/bin/env bash
# Runs plimset-pro on a script that ends in `dump`, in a fresh data folder, then launches it again on the same
# folder with a script of `dump` alone, as a restart: the first must store workouts whose sets are EXPECTED (each
# stored workout's sets in start order, as "[3] [7] [9]"), and the restart must read exactly the same.
#   run-dump-script.sh PROGRAM SCRIPT EXPECTED
set -u
program=$1 script=$2 expected=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
sets() { grep -o '"sets":\[[0-9,]*\]' "$1" | sed 's/^"sets"://' | paste -sd' '; }
if ! PLIMSET_HOME="$home" "$program" --script "$script" >first.txt 2>stderr.txt; then
  echo "the script failed"; cat stderr.txt; exit 1
fi
[ "$(sets first.txt)" = "$expected" ] || { echo "stored sets: $(sets first.txt), expected: $expected"; cat first.txt; exit 1; }
printf 'dump\n' >restart.script
if ! PLIMSET_HOME="$home" "$program" --script restart.script >second.txt 2>stderr.txt; then
  echo "the restart failed"; cat stderr.txt; exit 1
fi
cmp -s first.txt second.txt || { echo "after a restart:"; cat second.txt; echo "before it:"; cat first.txt; exit 1; }
