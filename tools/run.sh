#!/usr/bin/env bash
# Starts the app; a machine without a display runs the scripted demo.
set -euo pipefail
build=${1:-build}
app="$build/app/plimset-pro"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi
if [ -f resources/demo/workout.script ]; then
  exec "$app" --script resources/demo/workout.script
fi
exec "$app"
