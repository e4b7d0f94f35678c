#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, all at once (up to JOBS), each on a copy of its corpus.
#   tools/fuzz.sh <build folder> <seconds per target> [target ...]
# The copy lives in <build>/corpus/<name> and keeps what earlier runs found; the corpus in the repository is
# only read. A crash, leak, time-out or broken check leaves its input in <build>/artifacts/ and fails the run.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
shift 2 || true
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi
mkdir -p "$build/artifacts" "$build/logs"

run_one() {
  local name=$1 binary="$build/fuzz/fuzz_$1" work="$build/corpus/$1"
  local dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
  mkdir -p "$work"
  cp -n "$root/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  # The process stays single-threaded; a hang is an input that takes over 10 s. The decoders of stored files and
  # of the watch link's frames get tight bounds: any input that makes them work for seconds or take hundreds of
  # megabytes is a finding, not just one that exhausts the machine.
  local limits=(-timeout=10 -rss_limit_mb=2048)
  case $name in
    keyed_archive | settings | watch_frame) limits=(-timeout=2 -rss_limit_mb=512 -malloc_limit_mb=256) ;;
  esac
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    QT_QPA_PLATFORM=offscreen \
    "$binary" "$work" "${dict[@]}" -max_total_time="$seconds" "${limits[@]}" \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" >"$build/logs/$name.log" 2>&1
}

pids=()
status=0
for name in "${names[@]}"; do
  [ -x "$build/fuzz/fuzz_$name" ] || { echo "fuzz: no target fuzz_$name in $build" >&2; exit 1; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
  pids+=("$!")
done
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log" | tail -1)
  corpus=$(ls "$build/corpus/$name" | wc -l)
  printf 'fuzz %-10s %-6s %10s runs in %ss, corpus %s inputs\n' "$name" "$result" "${runs:-?}" "$seconds" "$corpus"
  if [ $result = FAILED ]; then
    tail -n 40 "$build/logs/$name.log"
  fi
done
exit $status
