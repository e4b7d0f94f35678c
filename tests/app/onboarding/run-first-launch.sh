#!/usr/bin/env bash
# Runs plimset-pro on the first-launch script, then on the second-launch script in the same data folder, with a
# face source standing in for a camera and the camera question asked as on a first launch.
#   run-first-launch.sh PROGRAM FIRST SECOND
set -u
program=$1 first=$2 second=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
for script in "$first" "$second"; do
  PLIMSET_HOME="$home" PLIMSET_FACE_SOURCE=synthetic PLIMSET_CAMERA_ACCESS=ask \
    "$program" --script "$script" >stdout.txt 2>stderr.txt
  status=$?
  if [ "$status" != 0 ]; then echo "$(basename "$script"): exit status $status"; cat stderr.txt; exit 1; fi
  if [ -s stdout.txt ]; then echo "unexpected output:"; cat stdout.txt; exit 1; fi
done
for png in $(sed -n 's/^screenshot  *//p' "$first"); do
  [ -s "$png" ] || { echo "missing screenshot $png"; exit 1; }
  [ -z "${PLIMSET_SCREENS:-}" ] || cp "$png" "$PLIMSET_SCREENS/"
done
