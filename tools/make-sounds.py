#!/usr/bin/env python3
"""Writes the counting cues to resources/sounds/ as small mono WAV files (11025 Hz, 16 bit).

stronger0 .. stronger15: a plucked tone that climbs a semitone per clip, so the cycle of 16 is heard rising;
beep: a short high beep; off: two falling notes (a rest starts); on: two rising notes (the rest is over).
The output is deterministic: running the script again gives the same bytes.
"""
import math
import os
import struct
import sys
import wave

RATE = 11025


def tone(freq, seconds, decay=6.0, harmonics=(1.0, 0.35, 0.15)):
    n = int(RATE * seconds)
    attack = int(RATE * 0.005)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.exp(-decay * t) * (min(1.0, i / attack) if attack else 1.0)
        release = min(1.0, (n - i) / (RATE * 0.01))  # no click at the end
        v = sum(a * math.sin(2 * math.pi * freq * (k + 1) * t) for k, a in enumerate(harmonics))
        out.append(v * env * release / sum(harmonics))
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(folder, name, samples, level=0.7):
    path = os.path.join(folder, name + ".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s)) * level * 32767))) for s in samples))
    return path


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "sounds")
    os.makedirs(folder, exist_ok=True)
    for i in range(16):
        freq = 440.0 * 2 ** (i / 12)  # A4 and up, a semitone per clip
        write(folder, "stronger%d" % i, tone(freq, 0.35, decay=7.0))
    write(folder, "beep", tone(1000.0, 0.12, decay=2.0, harmonics=(1.0,)))
    write(folder, "off", tone(880.0, 0.16, decay=4.0) + silence(0.04) + tone(587.33, 0.26, decay=5.0))
    write(folder, "on", tone(587.33, 0.16, decay=4.0) + silence(0.04) + tone(880.0, 0.26, decay=5.0))


if __name__ == "__main__":
    main()
