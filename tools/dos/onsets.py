#!/usr/bin/env python3
"""How closely the note onsets of two recordings of the same music line up:
onsets.py A.wav B.wav SECONDS TOLERANCE_MS

Each recording becomes an onset strength, one value a millisecond: how much
its loudness (RMS over 20 ms, long enough to smooth out a bass note's cycle)
rose over the last 10 ms. The two are aligned over the whole span: first in
10 ms steps within 2 s of where their first rises above a tenth of the
loudest value say (recordings mixed at other levels rise past it at other
notes), then to the millisecond; then each 2 s window of A finds its own
best lag in B within 25 ms of that. A window whose
onsets sit later or earlier in B than the rest shows as a stray lag. Prints
the strays and exits 1 when one exceeds the tolerance."""
import math
import struct
import sys
import wave

WIDTH_MS, RISE_MS, WINDOW_MS, REACH_MS = 20, 10, 2000, 25
COARSE_MS, COARSE_REACH_MS = 10, 2000


def onset_strength(path, seconds):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        frames = w.readframes(min(w.getnframes(), int(seconds * rate)))
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
    squares = [0]
    for i in range(0, len(samples) - channels + 1, channels):
        v = sum(samples[i:i + channels])
        squares.append(squares[-1] + v * v)
    width = rate * WIDTH_MS // 1000
    loudness = []
    for t in range(int((len(squares) - 1 - width) * 1000 / rate)):
        start = round(t * rate / 1000)
        loudness.append(math.sqrt((squares[start + width] - squares[start]) / width))
    return [0.0] * RISE_MS + [max(0.0, loudness[t] - loudness[t - RISE_MS]) for t in range(RISE_MS, len(loudness))]


def best_lag(a, b, start, length, centre, reach):
    best, best_score = centre, -1.0
    for lag in range(centre - reach, centre + reach + 1):
        if start + lag < 0 or start + lag + length > len(b):
            continue
        score = sum(a[start + i] * b[start + lag + i] for i in range(length))
        if score > best_score:
            best, best_score = lag, score
    return best


def coarse(s):
    return [sum(s[i:i + COARSE_MS]) for i in range(0, len(s) - COARSE_MS + 1, COARSE_MS)]


def main():
    a_path, b_path, seconds, tolerance = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    a = onset_strength(a_path, seconds + 4)
    b = onset_strength(b_path, seconds + 8)
    first = lambda s: next(i for i, v in enumerate(s) if v > max(s) / 10)
    start, span = first(a), int(seconds * 1000)
    guess = best_lag(coarse(a), coarse(b), start // COARSE_MS, span // COARSE_MS,
                     (first(b) - start) // COARSE_MS, COARSE_REACH_MS // COARSE_MS)
    lag = best_lag(a, b, start, span, guess * COARSE_MS, COARSE_MS)
    strays = [best_lag(a, b, w, WINDOW_MS, lag, REACH_MS) - lag
              for w in range(start, start + span - WINDOW_MS + 1, WINDOW_MS)]
    print(f"onsets over {seconds:g} s from the first note: B lags A by {lag} ms; "
          f"each 2 s window strays by {strays} ms (tolerance {tolerance} ms)")
    return 1 if max(abs(s) for s in strays) > tolerance else 0


sys.exit(main())
