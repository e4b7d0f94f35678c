#!/usr/bin/env bash
# Model code links no widget library: fail when a source of a model library includes a widget header.
# CMake writes the model libraries' sources to <build>/model-sources.txt.
set -euo pipefail
build=${1:-build}
list="$build/model-sources.txt"
[ -f "$list" ] || { echo "check-layers: $list missing (configure first)" >&2; exit 1; }
pattern='^\s*#\s*include\s*[<"](QtWidgets/|QtGui/|QWidget|QLabel|QPushButton|QApplication|QGuiApplication|QMainWindow|QAbstractButton|QLayout|QBoxLayout|QScrollArea|QDialog|QPainter|QImage|QPixmap|QColor)'
bad=0
while IFS= read -r f; do
  [ -f "$f" ] || continue
  hdr="${f%.cpp}.h"
  for g in "$f" "$hdr"; do
    [ -f "$g" ] || continue
    if grep -nHE "$pattern" "$g"; then bad=1; fi
  done
done < "$list"
if [ $bad -ne 0 ]; then
  echo "check-layers: model code above includes a widget header" >&2
  exit 1
fi
echo "check-layers: model code is free of widget headers"
