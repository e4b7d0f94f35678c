#!/usr/bin/env bash
# Runs every benchmark binary of the build folder. The benchmarks write their histories to a temporary folder
# of their own and remove it; without a desktop session they get a runtime folder of their own too, so that
# the output holds only the figures.
set -euo pipefail
build=${1:-build}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/plimset-bench-runtime-XXXXXX")
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
found=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
[ $found -eq 1 ] || echo "no benchmarks built"
