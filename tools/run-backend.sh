#!/usr/bin/env bash
# Starts plimset-backend on loopback with SQLite in the data folder (default $PLIMSET_HOME/backend, else the
# app's default data folder's backend/), on the port of PLIMSET_BACKEND_PORT (default 8787). Stops with Ctrl-C.
#   tools/run-backend.sh [build folder] [data folder]
set -euo pipefail
build=${1:-build}
home=${PLIMSET_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/plimset}
data=${2:-$home/backend}
exec "$build/backend/plimset-backend" --listen 127.0.0.1 --port "${PLIMSET_BACKEND_PORT:-8787}" --data "$data"
