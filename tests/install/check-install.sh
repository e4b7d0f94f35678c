#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, in a sandbox of its own (home, configuration, data and runtime folders):
# every program the app starts, the plug-ins where their hosts look, the resources, the icon, the desktop entries
# (valid for Debian's desktop-file-validate, running the installed programs) and their registration (the desktop
# database, the app as the handler of its schemes). Then each installed program runs, and the installed app,
# running on a data folder, takes a link opened through xdg-open and the assistant's request.
#   check-install.sh BUILD_DIR IDENTIFIER
set -eu
build=$1 identifier=$2
sandbox=$(mktemp -d)
agent=""
app=""
bus=""
# The longest the test waits for a program of ours to be up, in tenths of a second: it only ends a hang (the
# sanitized programs beside a build take far longer than on a quiet machine).
guard_tenths=2400
cleanup() {
  [ -z "$agent" ] || kill "$agent" 2>/dev/null || true
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$bus" ] || kill "$bus" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$sandbox"
}
trap cleanup EXIT
fail() {
  echo "check-install: $*"
  exit 1
}
for tool in desktop-file-validate update-desktop-database xdg-open xdg-mime; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-deps.sh installs it)"
done

prefix="$sandbox/prefix"
mkdir -p "$sandbox/home" "$sandbox/runtime" "$sandbox/data"
chmod 700 "$sandbox/runtime"
# Nothing of the person running the test is read or changed: no desktop, no session bus, no configuration.
unset DESTDIR XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID \
  WAYLAND_DISPLAY BROWSER PLIMSET_PRO PLIMSET_WIDGET_PLUGINS PLIMSET_INTENT_PLUGINS PLIMSET_MEDIA_PROBE \
  PLIMSET_FACE_SOURCE PLIMSET_BACKEND_URL
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_DATA_HOME="$sandbox/home/.local/share" \
  XDG_CACHE_HOME="$sandbox/home/.cache" XDG_RUNTIME_DIR="$sandbox/runtime" XDG_DATA_DIRS="$prefix/share:/usr/share" \
  PATH="$prefix/bin:$PATH" PLIMSET_HOME="$sandbox/data" QT_QPA_PLATFORM=offscreen TZ=UTC \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-bus"
# xdg-open hands links to a desktop entry only when there is a display; the app itself draws offscreen.
export DISPLAY=":plimset-install-test"

cmake --install "$build" --prefix "$prefix" >"$sandbox/install.log" 2>&1 || {
  cat "$sandbox/install.log"
  fail "cmake --install failed"
}

# ---- What is installed
for program in plimset-pro plimset-notify-agent plimset-media-probe plimset-backend plimset-widget-host \
  plimset-assistant; do
  [ -x "$prefix/bin/$program" ] || fail "no bin/$program"
done
[ -f "$prefix/lib/plimset/widgets/tallyboard.so" ] || fail "no widget plug-in in lib/plimset/widgets"
[ -f "$prefix/lib/plimset/intents/startcue.so" ] || fail "no assistant plug-in in lib/plimset/intents"
[ -f "$prefix/share/plimset/resources/images/AppIcon.svg" ] || fail "no resources"
[ -d "$prefix/share/plimset/resources/sounds" ] || fail "no sounds among the resources"
[ ! -e "$prefix/share/plimset/resources/desktop" ] || fail "the entry's template was installed with the resources"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$identifier.svg" ] || fail "no icon $identifier.svg"

applications="$prefix/share/applications"
entry="$applications/$identifier.desktop"
[ -f "$entry" ] || fail "no desktop entry $identifier.desktop"
bin="$prefix/bin"
grep -qx "Icon=$identifier" "$entry" || fail "the entry's icon is not $identifier"
grep -qx "Exec=$bin/plimset-pro %u" "$entry" || fail "the entry does not run the installed program with a URL"
grep -qx "TryExec=$bin/plimset-pro" "$entry" || fail "the entry does not try the installed program"
grep -qx "MimeType=x-scheme-handler/plimset;x-scheme-handler/zudozuzevu;x-scheme-handler/widget;" "$entry" ||
  fail "the entry does not handle the three schemes"
grep -qx "Actions=startWorkout;feedback;" "$entry" || fail "the entry lacks the quick actions"
grep -qx "Exec=$bin/plimset-pro --quick-action $identifier.startWorkout" "$entry" || fail "no start-workout action"
grep -qx "Exec=$bin/plimset-pro --quick-action $identifier.feedback" "$entry" || fail "no feedback action"
grep -qx "Exec=$bin/plimset-widget-host" "$applications/plimset-widget-host.desktop" ||
  fail "the widget host's entry does not run the installed host"
grep -qx "Exec=$bin/plimset-assistant \"start a push-up workout\"" "$applications/plimset-assistant.desktop" ||
  fail "the assistant's entry does not run the installed assistant"
for file in "$entry" "$applications/plimset-widget-host.desktop" "$applications/plimset-assistant.desktop"; do
  ! grep -q "@" "$file" || fail "$(basename "$file") holds an unconfigured value"
  desktop-file-validate "$file" || fail "$(basename "$file") is not a valid desktop entry"
done

# ---- Registered
grep -q "^x-scheme-handler/plimset=.*$identifier.desktop" "$applications/mimeinfo.cache" ||
  fail "the desktop database does not know the app's scheme"
for scheme in plimset zudozuzevu widget; do
  [ "$(xdg-mime query default "x-scheme-handler/$scheme")" = "$identifier.desktop" ] ||
    fail "the app is not the handler of $scheme links"
done

# ---- Each program runs from the prefix
"$bin/plimset-backend" --help | grep -q "usage: plimset-backend" || fail "plimset-backend does not run"
"$bin/plimset-widget-host" --list | grep -q "tallyboard" || fail "the widget host does not find the installed plug-in"
"$bin/plimset-assistant" --list | grep -q "start a push-up workout" || fail "the assistant does not run"
set +e
"$bin/plimset-media-probe" >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "plimset-media-probe does not run (status $status)"
# The reminder agent keeps running where there is a session bus (here one of the check's own); it says what it
# watches once it is up.
bus=$(dbus-daemon --session --fork --print-pid --address="unix:path=$sandbox/bus")
DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/bus" "$bin/plimset-notify-agent" 2>"$sandbox/agent.log" &
agent=$!
for _ in $(seq $guard_tenths); do
  grep -q "watching" "$sandbox/agent.log" && break
  kill -0 "$agent" 2>/dev/null || break
  sleep 0.1
done
grep -q "watching" "$sandbox/agent.log" || {
  cat "$sandbox/agent.log"
  fail "the reminder agent did not start"
}
kill "$agent"
wait "$agent" 2>/dev/null || true
agent=""

# ---- The installed app, running, takes a link through xdg-open and then the assistant's request
cat >"$sandbox/receive.script" <<'EOF'
set game_center_enabled false
set hasOnboarded true
expect-screen StartPushUpWorkoutViewController
print startButton
deliveries 1
expect-screen StatsViewController
deliveries 2
EOF
"$bin/plimset-pro" --script "$sandbox/receive.script" >"$sandbox/app.out" 2>"$sandbox/app.log" &
app=$!
# The link goes once the script has seen the start screen: the app listens on its socket before the script runs,
# and a link taken earlier would put the statistics in front before the script looks for the start.
for _ in $(seq $guard_tenths); do
  grep -q "^startButton " "$sandbox/app.out" && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
grep -q "^startButton " "$sandbox/app.out" && [ -S "$PLIMSET_HOME/instance.sock" ] || {
  cat "$sandbox/app.log"
  fail "the installed app did not start"
}
xdg-open "widget://stats" || fail "xdg-open did not hand the link to the running app (status $?)"
"$bin/plimset-assistant" "start a push-up workout" || fail "the assistant's request did not reach the running app"
set +e
wait "$app"
status=$?
set -e
app=""
[ "$status" -eq 0 ] || {
  cat "$sandbox/app.log"
  fail "the running app did not take the link and the request as expected (status $status)"
}
echo "check-install: every program, plug-in, entry and registration is in place and works"
