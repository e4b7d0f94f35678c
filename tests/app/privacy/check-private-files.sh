#!/usr/bin/env bash
# Runs plimset-pro on scripts that store workouts, write health records, add a reminder and export, all in one
# data folder that an older version left open to everyone (0755 folders, a 0644 file); afterwards nothing in it
# may be readable, writable or searchable by group or others.
#   check-private-files.sh PROGRAM SCRIPT...
set -u
program=$1
shift
home=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$home" "$logs"' EXIT
umask 022
chmod 0755 "$home"
mkdir -p "$home/group/older"
echo '{}' >"$home/group/older/left.json"
cd "$home"
for script in "$@"; do
  PLIMSET_HOME="$home" "$program" --script "$script" >"$logs/stdout.txt" 2>"$logs/stderr.txt" || {
    echo "$script failed:"; cat "$logs/stderr.txt"; exit 1; }
done
for written in group/older/left.json health/health.sqlite notifications/pending.json export.csv; do
  [ -e "$home/$written" ] || { echo "the scripts did not write $written"; ls -lR "$home"; exit 1; }
done
[ -n "$(find "$home/group" -name '*.sqlite')" ] || { echo "no store file"; ls -lR "$home"; exit 1; }
open=$(find "$home" ! -type l -perm /077)
if [ -n "$open" ]; then
  echo "open to group or others:"
  ls -ld $open
  exit 1
fi
