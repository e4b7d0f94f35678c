#!/usr/bin/env bash
# Runs a script (through run-script.sh) with a music library of its own: a folder of three short silent WAV
# files made here, access to it allowed, a fixed shuffle and no sound output.
#   run-music-script.sh PROGRAM SCRIPT STATUS [PATTERN]
set -u
here=$(cd "$(dirname "$0")" && pwd)
music=$(mktemp -d)
trap 'rm -rf "$music"' EXIT
# 0.1 s of 8 kHz, 8-bit mono silence.
wav() {
  local samples=800
  {
    printf 'RIFF'; printf '%08x' $((36 + samples)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf
    printf 'WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00'
    printf 'data'; printf '%08x' $samples | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf
    head -c $samples /dev/zero | tr '\0' '\200'
  } >"$1"
}
wav "$music/Morning Run.wav"
wav "$music/Second Wind.wav"
wav "$music/Last Set.wav"
PLIMSET_MUSIC_DIR="$music" PLIMSET_MUSIC_ACCESS=authorized PLIMSET_MUSIC_OUTPUT=none PLIMSET_MUSIC_SHUFFLE_SEED=7 \
  bash "$here/run-script.sh" "$@"
