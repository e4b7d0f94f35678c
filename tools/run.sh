#!/usr/bin/env bash
# Starts the app. A machine without a display runs the scripted demo instead, in a fresh data folder: a PNG
# of every screen it passes goes to a folder it names, then it prints what was stored.
set -euo pipefail
build=${1:-build}
app="$build/app/plimset-pro"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The embedded backend on loopback (SQLite in the data folder), unless one is configured already.
  if [ -z "${PLIMSET_BACKEND_URL:-}" ]; then
    bash tools/run-backend.sh "$build" &
    backend=$!
    trap 'kill "$backend" 2>/dev/null || true' EXIT
    export PLIMSET_BACKEND_URL="http://127.0.0.1:${PLIMSET_BACKEND_PORT:-8787}"
  fi
  "$app"
  exit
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
