#!/usr/bin/env bash
# Runs ctest in a build folder with a temporary folder of its own (TMPDIR, and the runtime folder that the
# desktop libraries want), empty at the start; fails when a test left anything behind in it, naming what.
#   tools/run-ctest.sh <build folder> [ctest arguments...]
set -u
build=$(cd "${1:?build folder}" && pwd) || exit 1
shift
tmp="$build/test-tmp"
rm -rf "$tmp"
mkdir -p "$tmp/runtime"
chmod 700 "$tmp/runtime"
(cd "$build" && TMPDIR="$tmp" XDG_RUNTIME_DIR="$tmp/runtime" ctest "$@")
status=$?
left=$(cd "$tmp" && find . -mindepth 1 -maxdepth 1 ! -name runtime | sort)
if [ -n "$left" ]; then
  echo "run-ctest: the tests left these in their temporary folder ($tmp):" >&2
  echo "$left" | sed 's/^/  /' >&2
  status=1
fi
exit "$status"
