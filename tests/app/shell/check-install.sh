#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the program, its resources, the desktop entry with the URL schemes and
# quick actions, and the icon named after the bundle identifier.
#   check-install.sh BUILD_DIR IDENTIFIER
set -eu
build=$1 identifier=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "check-install: $*"; exit 1; }
[ -x "$prefix/bin/plimset-pro" ] || fail "no bin/plimset-pro"
[ -f "$prefix/share/plimset/resources/images/AppIcon.svg" ] || fail "no resources"
[ ! -e "$prefix/share/plimset/resources/desktop" ] || fail "the entry's template was installed with the resources"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$identifier.svg" ] || fail "no icon $identifier.svg"
entry="$prefix/share/applications/$identifier.desktop"
[ -f "$entry" ] || fail "no desktop entry $identifier.desktop"
grep -qx "Icon=$identifier" "$entry" || fail "the entry's icon is not $identifier"
grep -qx "Exec=plimset-pro %u" "$entry" || fail "the entry does not take a URL"
grep -qx "MimeType=x-scheme-handler/plimset;x-scheme-handler/zudozuzevu;x-scheme-handler/widget;" "$entry" ||
  fail "the entry does not handle the three schemes"
grep -qx "Actions=startWorkout;feedback;" "$entry" || fail "the entry lacks the quick actions"
grep -qx "Exec=plimset-pro --quick-action $identifier.startWorkout" "$entry" || fail "no start-workout action"
grep -qx "Exec=plimset-pro --quick-action $identifier.feedback" "$entry" || fail "no feedback action"
! grep -q "@" "$entry" || fail "the entry holds an unconfigured value"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
