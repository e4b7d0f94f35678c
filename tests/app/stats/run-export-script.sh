#!/usr/bin/env bash
# Runs export.script through the program in a fresh data folder (the working folder too), then reads the
# exported files back with Python's csv and json modules.
#   run-export-script.sh PROGRAM SCRIPT CHECK
set -eu
program=$1 script=$2 check=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
if ! PLIMSET_HOME="$home" "$program" --script "$script" >stdout.txt 2>stderr.txt; then
  echo "the script failed:"; cat stderr.txt; exit 1
fi
python3 "$check" "$home"
