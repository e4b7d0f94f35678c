#!/usr/bin/env bash
# The layers hold: (1) model code includes no widget header, (2) each library includes only the libraries
# that tools/layers.txt allows it.
#
# (1) CMake writes the model libraries' sources to <build>/model-sources.txt; every .h and .cpp in those
#     sources' folders is checked, header-only files included.
# (2) Every .h and .cpp under app/, platform/, widget/ and intent/ belongs to the longest folder of tools/layers.txt that
#     contains it; each quoted include is found under app/ or platform/ and must belong to the same folder or
#     to one that the table lists for it ("*": any).
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
list="$build/model-sources.txt"
table="$root/tools/layers.txt"
[ -f "$list" ] || { echo "check-layers: $list missing (configure first)" >&2; exit 1; }
[ -f "$table" ] || { echo "check-layers: $table missing" >&2; exit 1; }

bad=0

# (1) Widget and GUI headers in model code.
widgets='^\s*#\s*include\s*[<"](QtWidgets/|QtGui/|QWidget|QLabel|QPushButton|QApplication|QGuiApplication|QMainWindow|QAbstractButton|QLayout|QBoxLayout|QScrollArea|QDialog|QPainter|QImage|QPixmap|QColor)'
model_widget_bad=0
mapfile -t model_dirs < <(grep -v '^\s*$' "$list" | xargs -r -n1 dirname | sort -u)
model_files=()
for dir in "${model_dirs[@]}"; do
  for g in "$dir"/*.h "$dir"/*.cpp; do
    [ -f "$g" ] && model_files+=("$g")
  done
done
if [ ${#model_files[@]} -gt 0 ] && grep -nHE "$widgets" "${model_files[@]}"; then model_widget_bad=1; fi
if [ $model_widget_bad -ne 0 ]; then
  echo "check-layers: model code above includes a widget header" >&2
  bad=1
fi

# (2) Includes against the direction of tools/layers.txt.
cd "$root"
direction_bad=0
find app platform widget intent -type f \( -name '*.h' -o -name '*.cpp' \) | sort | awk -v table="$table" '
  # The longest folder (or file) of the table that contains path p; empty when none does.
  function owner(p,   k, best) {
    best = ""
    for (k in allow)
      if ((p == k || index(p, k "/") == 1) && length(k) > length(best)) best = k
    return best
  }
  BEGIN {
    while ((getline line < table) > 0) {
      sub(/#.*/, "", line)
      colon = index(line, ":")
      if (colon == 0) continue
      key = substr(line, 1, colon - 1)
      gsub(/[ \t]/, "", key)
      rest = substr(line, colon + 1)
      gsub(/[ \t]+/, " ", rest)
      allow[key] = allow[key] " " rest " "
    }
  }
  { files[NR] = $0; exists[$0] = 1 }
  END {
    for (i = 1; i <= NR; i++) {
      f = files[i]
      from = owner(f)
      if (from == "") { print f ": no line for its folder in tools/layers.txt"; bad = 1; continue }
      n = 0
      while ((getline line < f) > 0) {
        n++
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        inc = line
        sub(/^[^"]*"/, "", inc)
        sub(/".*/, "", inc)
        if (index(inc, "/") == 0) continue
        if (("app/" inc) in exists) t = "app/" inc
        else if (("platform/" inc) in exists) t = "platform/" inc
        else continue
        to = owner(t)
        if (to == from || index(allow[from], " " to " ") || index(allow[from], " * ")) continue
        print f ":" n ": includes " inc " (" to "), which " from " may not include"
        bad = 1
      }
      close(f)
    }
    exit bad
  }' || direction_bad=1
if [ $direction_bad -ne 0 ]; then
  echo "check-layers: includes above run against tools/layers.txt" >&2
  bad=1
fi

[ $bad -eq 0 ] || exit 1
echo "check-layers: model code is free of widget headers; includes follow tools/layers.txt"
