#!/usr/bin/env bash
# Installs the Debian packages Plimset builds, tests and runs with. Idempotent and quiet when all is there.
# libcurl4-openssl-dev is the backend client's HTTP, which ends a reply the moment it passes its limit.
# qtkeychain-qt6-dev keeps the player's credential in the desktop's Secret Service; gnome-keyring is the one its
# test starts on a private session bus.
# desktop-file-utils and xdg-utils check and register the installed desktop entries (the install test runs them);
# the GStreamer plug-ins are what Qt Multimedia's default back-end on Debian 12 plays the music library's formats
# with (base: Ogg, Vorbis, Opus and the converters; good: WAV, FLAC, MP3 and the audio sinks; bad: AIFF; libav: AAC,
# M4A, WMA). openbox and wmctrl are the window manager and its close for the widget host's X test; x11-apps gives
# xwd, which the X tests take their screenshots with. fonts-ebgaramond's digits differ in width: the workout clock's
# test draws with it to show that the clock's digits keep their places.
set -euo pipefail
packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev qt6-charts-dev qt6-speech-dev qt6-speech-flite-plugin qt6-declarative-dev
  qt6-svg-dev qt6-qpa-plugins qt6-multimedia-dev
  libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev libplist-dev dbus-daemon libtag1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils x11-apps python3 openbox wmctrl libxcb1-dev
  fonts-dejavu-core fonts-noto-color-emoji fonts-ebgaramond ccache
  clang-16 libclang-rt-16-dev clang-format
  libcpp-httplib-dev libmicrohttpd-dev libpq-dev libssl-dev openssl postgresql
  qtkeychain-qt6-dev gnome-keyring libcurl4-openssl-dev
  desktop-file-utils xdg-utils shared-mime-info
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  gstreamer1.0-alsa gstreamer1.0-pulseaudio
  libopencv-dev opencv-data opencv-doc
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
