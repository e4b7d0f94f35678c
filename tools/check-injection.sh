#!/usr/bin/env bash
# Screens get what they use from their constructors or their services structs: a screen file fetches no shared
# instance (`X::shared()`). Shared instances are fetched at the composition points only: the subsystems'
# registrations (`*Subsystem.cpp`), the services builders (`*Services.cpp`), app/main.cpp and AppDelegate.
#
# Screen files are the app's `*ViewController*` files and everything in a `screens` folder. The calls that remain
# are listed in tools/shared-allowlist.txt as "<count> <file>"; the list only shrinks: a file with more calls than
# listed fails, and so does one with fewer (lower its count, or remove its line, in the same change).
#   tools/check-injection.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
list=tools/shared-allowlist.txt
[ -f "$list" ] || { echo "check-injection: $list missing" >&2; exit 1; }

declare -A allowed=()
while read -r count file; do
  [[ -z "${count:-}" || "$count" == \#* ]] && continue
  allowed[$file]=$count
done <"$list"

bad=0
declare -A seen=()
while IFS= read -r file; do
  case "$file" in *Subsystem.cpp | *Services.cpp) continue ;; esac
  count=$( (grep -o '::shared()' "$file" || true) | wc -l)
  seen[$file]=1
  limit=${allowed[$file]:-0}
  if [ "$count" -gt "$limit" ]; then
    echo "check-injection: $file fetches a shared instance $count time(s), $limit allowed:" >&2
    grep -n '::shared()' "$file" | sed 's/^/  /' >&2
    bad=1
  elif [ "$count" -lt "$limit" ]; then
    echo "check-injection: $file now fetches $count shared instance(s), fewer than the $limit listed: lower its line in $list" >&2
    bad=1
  fi
done < <(find app \( -path '*/screens/*' -o -name '*ViewController*' \) -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

for file in "${!allowed[@]}"; do
  [ -n "${seen[$file]:-}" ] || { echo "check-injection: $list names $file, which is no screen file: remove its line" >&2; bad=1; }
done
[ "$bad" -eq 0 ] || exit 1
total=0
for file in "${!allowed[@]}"; do total=$((total + allowed[$file])); done
echo "check-injection: screen files fetch no shared instance beyond the ${total} listed in ${#allowed[@]} file(s)"
