#!/usr/bin/env bash
# Runs plimset-pro on a script without PLIMSET_HOME, with a temporary folder of the test's own: the run makes its
# data folder there and must leave nothing behind, whether the script passes or fails.
#   run-without-home.sh PROGRAM SCRIPT
set -u
program=$1 script=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
mkdir temporary
TMPDIR="$tmp/temporary" env -u PLIMSET_HOME "$program" --script "$script" >stdout.txt 2>stderr.txt
status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status"; cat stderr.txt; exit 1
fi
left=$(ls -A temporary)
if [ -n "$left" ]; then
  echo "left behind in the temporary folder:"; ls -laR temporary; exit 1
fi
