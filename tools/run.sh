#!/usr/bin/env bash
# Starts the app. A machine without a display runs the scripted demo instead, in a fresh data folder: a PNG
# of every screen it passes goes to a folder it names, then it prints what was stored.
set -euo pipefail
build=${1:-build}
app="$build/app/plimset-pro"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi
screens=$(mktemp -d "${TMPDIR:-/tmp}/plimset-screens-XXXXXX")
home=$(mktemp -d "${TMPDIR:-/tmp}/plimset-demo-XXXXXX")
trap 'rm -rf "$home"' EXIT
echo "No display: running the demo script resources/demo/workout.script"
PLIMSET_HOME="$home" "$app" --script resources/demo/workout.script --screens "$screens" >"$home/stored.jsonl"
echo "Screens passed (PNG): $screens"
ls -1 "$screens"
echo "Stored workouts:"
if [ -s "$home/stored.jsonl" ]; then cat "$home/stored.jsonl"; else echo "(none)"; fi
