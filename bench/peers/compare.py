#!/usr/bin/env python3
"""Render every module in the shared corpus to a 48 kHz 16-bit stereo WAV,
the song once, with modplay and with two peer players (openmpt123, xmp), each
peer with linear interpolation and with its default; print one table of the
median wall-clock time per module, the peers' times as multiples of ours, the
totals, and the peak resident size of each on the largest module.

Every render of a module runs side by side in the same round, rounds repeated,
so that the ratios come from one run on one machine. Exits 2 when a peer or
our renderer is missing, 1 when --require is given and not met.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

RATE = 48000
HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
# A peer's song may end a little apart from ours (it decides on its own where
# the song comes back); beyond this the lengths count as different.
LENGTH_TOLERANCE = 0.02

PEERS = {
    "mpt-lin": ["openmpt123", "--batch", "--quiet", "--no-float", "--samplerate", str(RATE), "--filter", "2",
                "--force", "-o", "{out}", "{mod}"],
    "mpt-def": ["openmpt123", "--batch", "--quiet", "--no-float", "--samplerate", str(RATE), "--force", "-o",
                "{out}", "{mod}"],
    "xmp-lin": ["xmp", "--nocmd", "--norc", "--quiet", "-f", str(RATE), "-b", "16", "-i", "linear", "-d", "wav",
                "-o", "{out}", "{mod}"],
    "xmp-def": ["xmp", "--nocmd", "--norc", "--quiet", "-f", str(RATE), "-b", "16", "-d", "wav", "-o", "{out}",
                "{mod}"],
}


def find_ours(build, which):
    """modplay --render, or the render driver beside this script (the same
    player, card and resampler, writing the file in large blocks)."""
    modplay = build / "apps" / "modplay" / "modplay"
    if which in ("auto", "modplay") and modplay.exists():
        helped = subprocess.run([str(modplay), "--help"], capture_output=True, text=True).stdout
        if "--render" in helped:
            return [str(modplay), "--render", "{out}", "{mod}"]
    driver = build / "bench" / "peers" / "render_song"
    if which in ("auto", "render_song") and driver.exists():
        return [str(driver), "{mod}", "{out}"]
    return None


def replay_option(ours):
    helped = subprocess.run([ours[0], "--help"], capture_output=True, text=True).stdout
    return "--replay" in helped


def run(command, mod, out):
    """Wall-clock seconds of one render, or None when it fails."""
    args = [a.format(mod=mod, out=out) for a in command]
    start = time.perf_counter()
    done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0 or not os.path.exists(out):
        return None
    return elapsed


def peak_kib(command, mod, out, scratch):
    """Peak resident KiB of one render as /usr/bin/time sees it (a child of
    this script would count the script's own pages), or None."""
    report = scratch / "time.txt"
    args = ["/usr/bin/time", "-f", "%M", "-o", str(report)] + [a.format(mod=mod, out=out) for a in command]
    done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return int(report.read_text().split()[-1]) if done.returncode == 0 else None


def wav_seconds(path):
    with wave.open(str(path)) as w:
        if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (RATE, 2, 2):
            raise SystemExit(f"{path}: not 48 kHz 16-bit stereo")
        return w.getnframes() / RATE


def modules(directory):
    skip = {"MANIFEST.tsv", "README.md"}
    return sorted(p for p in directory.iterdir() if p.is_file() and p.name not in skip)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=Path(os.environ.get("MIRELDAN_BUILD_DIR", REPO / "build")))
    parser.add_argument("--mods", type=Path,
                        default=Path(os.environ.get("MIRELDAN_MODS", REPO.parent / "shared" / "mods")))
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--only", nargs="*", help="module file names to render instead of all")
    parser.add_argument("--ours", choices=["auto", "modplay", "render_song"], default="auto",
                        help="our renderer: modplay --render when it has it (auto), or render_song")
    parser.add_argument("--require", type=float, help="fail unless the fastest peer's total is this many times ours")
    args = parser.parse_args()

    ours = find_ours(args.build, args.ours)
    if ours is None:
        print(f"no {'modplay with --render' if args.ours != 'render_song' else 'render_song'} under {args.build}",
              file=sys.stderr)
        return 2
    missing = sorted({c[0] for c in PEERS.values() if shutil.which(c[0]) is None})
    if missing:
        print("missing peer: " + ", ".join(missing) + " (apt-get install -y openmpt123 xmp)", file=sys.stderr)
        return 2
    if not args.mods.is_dir():
        print(f"no modules at {args.mods}", file=sys.stderr)
        return 2
    # modplay plays the tracker replay by default; the seed replay beside it,
    # for the ratio of the two.
    seed = {"seed": ours + ["--replay", "seed"]} if "--render" in ours and replay_option(ours) else {}
    players = {"ours": ours, **seed, **PEERS}
    mods = [m for m in modules(args.mods) if not args.only or m.name in args.only]

    scratch = Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None, prefix="peers-"))
    times = {m: {p: [] for p in players} for m in mods}
    seconds = {m: {} for m in mods}
    largest = max(mods, key=lambda m: m.stat().st_size)
    memory = {}
    failed = {m: set() for m in mods}
    try:
        for round_ in range(args.repeats):
            for mod in mods:
                for name, command in players.items():
                    if name in failed[mod]:
                        continue
                    out = scratch / f"{name}.wav"
                    got = run(command, mod, out)
                    if got is None:
                        failed[mod].add(name)
                        continue
                    times[mod][name].append(got)
                    if round_ == 0:
                        seconds[mod][name] = wav_seconds(out)
                    out.unlink()
        if os.path.exists("/usr/bin/time"):
            for name, command in players.items():
                memory[name] = peak_kib(command, largest, scratch / f"{name}.wav", scratch)
    finally:
        shutil.rmtree(scratch)

    names = list(players)
    head = f"{'module':<44} {'song s':>7}" + "".join(f" {n:>8}" for n in names) + "".join(
        f" {n + '/o':>10}" for n in PEERS)
    print(f"median wall-clock ms of {args.repeats} rounds; 'x/o' = peer time / ours (above 1: ours is faster)")
    print(head)
    print("-" * len(head))
    totals = {n: 0.0 for n in names}
    counted = 0
    song_total = 0.0
    for mod in mods:
        med = {n: statistics.median(times[mod][n]) for n in names if times[mod][n]}
        note = ""
        if failed[mod]:
            note = "  fails: " + ",".join(sorted(failed[mod]))
        elif any(abs(seconds[mod][n] - seconds[mod]["ours"]) > LENGTH_TOLERANCE * seconds[mod]["ours"] for n in PEERS):
            note = "  lengths differ: " + " ".join(f"{n}={seconds[mod][n]:.1f}" for n in PEERS)
        song = f"{seconds[mod]['ours']:7.1f}" if "ours" in seconds[mod] else f"{'-':>7}"
        row = f"{mod.name[:44]:<44} {song}" + "".join(f" {med[n] * 1e3:8.1f}" if n in med else f" {'-':>8}"
                                                        for n in names)
        if "ours" in med:
            row += "".join(f" {med[n] / med['ours']:10.2f}" if n in med else f" {'-':>10}" for n in PEERS)
        print(row + note)
        if not note:
            counted += 1
            song_total += seconds[mod]["ours"]
            for n in names:
                totals[n] += med[n]
    print("-" * len(head))
    if not counted:
        print("no module rendered by all at the same length", file=sys.stderr)
        return 1
    print(f"{'total (' + str(counted) + ' modules, same length)':<44} {song_total:7.0f}" +
          "".join(f" {totals[n] * 1e3:8.0f}" for n in names) +
          "".join(f" {totals[n] / totals['ours']:10.2f}" for n in PEERS))
    if seed:
        print(f"seed replay: {totals['seed'] / totals['ours']:.3f} times the tracker replay's total")
    fastest = min(PEERS, key=lambda n: totals[n])
    ratio = totals[fastest] / totals["ours"]
    print(f"fastest peer: {fastest}, {ratio:.2f} times our total")

    if memory:
        print(f"peak resident KiB on the largest module ({largest.name}, {largest.stat().st_size} bytes): " +
              ", ".join(f"{n} {memory[n]}" for n in names))
    print("ours: " + " ".join(Path(ours[0]).name if i == 0 else a for i, a in enumerate(ours)))
    if args.require is not None and ratio < args.require:
        print(f"required {args.require:.2f}, got {ratio:.2f}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
