#!/usr/bin/env python3
"""How closely the notes of two recordings of the same music line up:
onsets.py A.wav B.wav SECONDS TOLERANCE_MS

Both become a loudness envelope (RMS over 5 ms, one value a millisecond).
The recordings are aligned once, at the first rise above a tenth of the
loudest value refined by correlation; then every 2 s window of A finds its
best lag in B within 25 ms of that. The note onsets in a window move with
it, so the spread of those lags is how far the onsets wander apart. Exits 1
when a window strays by more than the tolerance."""
import math
import struct
import sys
import wave


def envelope(path, seconds):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        frames = w.readframes(min(w.getnframes(), int(seconds * rate)))
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
    mono = [sum(samples[i:i + channels]) for i in range(0, len(samples) - channels + 1, channels)]
    width = rate // 200
    squares = [0]
    for v in mono:
        squares.append(squares[-1] + v * v)
    out = []
    for t in range(int(len(mono) * 1000 / rate) - 5):
        start = round(t * rate / 1000)
        out.append(math.sqrt((squares[start + width] - squares[start]) / width))
    return out


def best_lag(a, b, start, length, centre, reach):
    best, best_score = centre, -1.0
    for lag in range(centre - reach, centre + reach + 1):
        if start + lag < 0 or start + lag + length > len(b):
            continue
        score = sum(a[start + i] * b[start + lag + i] for i in range(0, length, 2))
        if score > best_score:
            best, best_score = lag, score
    return best


def main():
    a_path, b_path, seconds, tolerance = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    a = envelope(a_path, seconds + 4)
    b = envelope(b_path, seconds + 8)
    first = lambda e: next(i for i, v in enumerate(e) if v > max(e) / 10)
    start = first(a)
    lag = best_lag(a, b, start, 4000, first(b) - start, 50)
    worst = 0
    for window in range(start, start + int(seconds * 1000) - 2000 + 1, 2000):
        worst = max(worst, abs(best_lag(a, b, window, 2000, lag, 25) - lag))
    print(f"music over {seconds:g} s from its first note: B lags A by {lag} ms, "
          f"windows of 2 s stray by at most {worst} ms (tolerance {tolerance} ms)")
    return 1 if worst > tolerance else 0


sys.exit(main())
