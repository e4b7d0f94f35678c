#!/usr/bin/env bash
# Runs plimset-pro on a script in a fresh data folder (the working folder too) and checks how it ends.
#   run-script.sh PROGRAM SCRIPT STATUS [PATTERN]
# STATUS 0: the run must succeed, print nothing on standard output (no workout is stored) and write the PNGs
# the script names. Otherwise the run must end with STATUS and standard error must match PATTERN.
set -u
program=$1 script=$2 status=$3 pattern=${4:-}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
PLIMSET_HOME="$home" "$program" --script "$script" >stdout.txt 2>stderr.txt
actual=$?
if [ "$actual" != "$status" ]; then
  echo "exit status $actual, expected $status"; cat stderr.txt; exit 1
fi
if [ "$status" = 0 ]; then
  if [ -s stdout.txt ]; then echo "unexpected output:"; cat stdout.txt; exit 1; fi
  for png in $(sed -n 's/^screenshot  *//p' "$script"); do
    [ -s "$png" ] || { echo "missing screenshot $png"; exit 1; }
    head -c 8 "$png" | od -An -c | grep -q 'P   N   G' || { echo "$png is no PNG"; exit 1; }
  done
else
  grep -Eq -- "$pattern" stderr.txt || { echo "standard error does not match: $pattern"; cat stderr.txt; exit 1; }
fi
