#!/usr/bin/env python3
"""Writes a few short, real, playable WAV songs into the folder given."""
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 44100
SONGS = [
    ("01 - Sine.wav", lambda t: math.sin(2 * math.pi * 440 * t)),
    ("02 - Chord.wav", lambda t: (math.sin(2 * math.pi * 261.6 * t) + math.sin(2 * math.pi * 329.6 * t)
                                  + math.sin(2 * math.pi * 392.0 * t)) / 3),
    ("03 - Sweep.wav", lambda t: math.sin(2 * math.pi * (220 + 220 * t / 4) * t)),
]


def write_song(path: Path, wave_fn, seconds: float = 4.0) -> None:
    frames = bytearray()
    for i in range(int(RATE * seconds)):
        t = i / RATE
        fade = min(1.0, t * 10, (seconds - t) * 10)
        sample = int(max(-1.0, min(1.0, wave_fn(t) * fade)) * 0.5 * 32767)
        frames += struct.pack("<hh", sample, sample)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


def main() -> None:
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, fn in SONGS:
        write_song(folder / name, fn)
    (folder / "Folder.jpg").write_bytes(bytes.fromhex("ffd8ffe000104a46494600010100000100010000ffd9"))


if __name__ == "__main__":
    main()
