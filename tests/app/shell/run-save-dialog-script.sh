#!/usr/bin/env bash
# Runs save-dialog.script in a fresh data folder that is also the home and the working folder, then checks that
# the one file written is the export, where the script's answer to the save dialog put it.
#   run-save-dialog-script.sh PROGRAM SCRIPT
set -eu
program=$1 script=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
mkdir chosen
if ! HOME="$home" PLIMSET_HOME="$home" "$program" --script "$script" >stdout.txt 2>stderr.txt; then
  echo "the script failed:"; cat stderr.txt; exit 1
fi
written=$(find "$home" -name 'PushUps*' | head -1)
[ -z "$written" ] || { echo "a cancelled dialog wrote $written"; exit 1; }
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d, d' "$home/chosen/mine.json" ||
  { echo "chosen/mine.json is not the export"; exit 1; }
