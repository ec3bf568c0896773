#!/usr/bin/env python3
"""Render every module in the shared corpus to a 48 kHz 16-bit stereo WAV,
the song once, with modplay and with two peer players (openmpt123, xmp), each
peer with linear interpolation and with its default, in four conditions:
unpinned, on one core and on two cores (every program under the same taskset
list), each writing its file, and on one core with the output discarded
(every player writing to /dev/null, ours as described under OURS_DISCARDING),
which counts the players' own work without the kernel's for the file. For
every player and condition: the median wall-clock time, CPU time (user +
system of the process and all its threads) and user time per module, the
totals, and ours as a fraction of each peer's; the peak resident size of each
on the largest module; and, for that module, the energy each player puts
above 16 kHz relative to its total (images the interpolation leaves; lower is
cleaner), which belongs beside every speed figure.

Rounds repeat the whole set, each round interleaving the players module by
module, so that the ratios come from one run on one machine. Exits 2 when a
peer or our renderer is missing, 1 when a --require is not met.
"""
import argparse
import os
import re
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
QUALITY_CUTOFF_HZ = 16000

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
MEASURES = ("wall", "cpu", "user")
DISCARDED = "/dev/null"
# Until modplay takes --render /dev/null, the nearest it has: the WAV to
# standard output, which is /dev/null (it still spools the file in /tmp first).
OURS_DISCARDING = "--render - > /dev/null"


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


def discarding(ours):
    """Our command with the output discarded, and how."""
    if "--render" not in ours:
        return [a.replace("{out}", DISCARDED) for a in ours], f"{DISCARDED} as the output"
    probe = subprocess.run([ours[0], "--render", DISCARDED, "--seconds", "0.01",
                            str(REPO / "assets" / "kel-chip.mod")], capture_output=True)
    if probe.returncode == 0:
        return [a.replace("{out}", DISCARDED) for a in ours], f"--render {DISCARDED}"
    return [("-" if a == "{out}" else a) for a in ours], OURS_DISCARDING


def replay_option(ours):
    helped = subprocess.run([ours[0], "--help"], capture_output=True, text=True).stdout
    return "--replay" in helped


def run(command, mod, out, cpus):
    """Wall, CPU and user seconds of one render, or None when it fails. The
    process's own usage, threads included, comes from wait4; taskset execs
    the player, so the figures are the player's. Standard output goes to
    /dev/null. out None: the output is discarded, no file to check."""
    args = [a.format(mod=mod, out=out) for a in command]
    if cpus is not None:
        args = ["taskset", "-c", ",".join(map(str, cpus))] + args
    start = time.perf_counter()
    child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0 or (out is not None and not os.path.exists(out)):
        return None
    return {"wall": elapsed, "cpu": usage.ru_utime + usage.ru_stime, "user": usage.ru_utime}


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


def rms_db(path, *effects):
    """The overall RMS level in dB of a WAV, after sox effects, or None."""
    done = subprocess.run(["sox", str(path), "-n", *effects, "stats"], capture_output=True, text=True)
    found = re.search(r"^RMS lev dB\s+(\S+)", done.stderr, re.MULTILINE)
    return float(found.group(1)) if done.returncode == 0 and found else None


def energy_above(path, cutoff_hz):
    """Energy above cutoff_hz relative to the total, in dB."""
    total, high = rms_db(path), rms_db(path, "sinc", f"{cutoff_hz}")
    return None if total is None or high is None else high - total


def modules(directory):
    skip = {"MANIFEST.tsv", "README.md"}
    return sorted(p for p in directory.iterdir() if p.is_file() and p.name not in skip)


def default_cores():
    """The last two processors this process may run on."""
    cores = sorted(os.sched_getaffinity(0))
    return cores[-2:] if len(cores) >= 2 else cores * 2


def parse_requirement(text):
    """CONDITION:MEASURE:PEER:RATIO (ours at most RATIO of the peer's total)
    or memory:PEER:RATIO."""
    parts = text.split(":")
    try:
        if parts[0] == "memory" and len(parts) == 3:
            return ("memory", None, parts[1], float(parts[2]))
        if len(parts) == 4 and parts[1] in MEASURES:
            return (parts[0], parts[1], parts[2], float(parts[3]))
    except ValueError:
        pass
    raise argparse.ArgumentTypeError(f"not CONDITION:MEASURE:PEER:RATIO or memory:PEER:RATIO: {text}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=Path(os.environ.get("MIRELDAN_BUILD_DIR", REPO / "build")))
    parser.add_argument("--mods", type=Path,
                        default=Path(os.environ.get("MIRELDAN_MODS", REPO.parent / "shared" / "mods")))
    parser.add_argument("--repeats", type=int, default=5, help="rounds; the median is taken (at least 5)")
    parser.add_argument("--only", nargs="*", help="module file names to render instead of all")
    parser.add_argument("--ours", choices=["auto", "modplay", "render_song"], default="auto",
                        help="our renderer: modplay --render when it has it (auto), or render_song")
    parser.add_argument("--cores", type=lambda s: [int(c) for c in s.split(",")], default=default_cores(),
                        help="two processors, A,B: one core is A, two cores are A and B (default: the last two)")
    parser.add_argument("--modules", action="store_true", help="a row per module, not only the totals")
    parser.add_argument("--require", type=parse_requirement, action="append", default=[],
                        help="e.g. one-discarded:cpu:xmp-lin:0.4, two:wall:xmp-lin:0.4, memory:xmp-lin:1; "
                             "repeatable")
    args = parser.parse_args()
    if args.repeats < 1 or len(args.cores) != 2:
        parser.error("--repeats at least 1, --cores two processors")

    ours = find_ours(args.build, args.ours)
    if ours is None:
        print(f"no {'modplay with --render' if args.ours != 'render_song' else 'render_song'} under {args.build}",
              file=sys.stderr)
        return 2
    missing = sorted({c[0] for c in PEERS.values() if shutil.which(c[0]) is None} |
                     {t for t in ("taskset",) if shutil.which(t) is None})
    if missing:
        print("missing: " + ", ".join(missing) + " (apt-get install -y openmpt123 xmp util-linux)", file=sys.stderr)
        return 2
    if not args.mods.is_dir():
        print(f"no modules at {args.mods}", file=sys.stderr)
        return 2
    # modplay plays the tracker replay by default; the seed replay beside it,
    # for the ratio of the two.
    seed = {"seed": ours + ["--replay", "seed"]} if "--render" in ours and replay_option(ours) else {}
    players = {"ours": ours, **seed, **PEERS}
    names = list(players)
    ours_discarding, how_discarded = discarding(ours)
    discarded = {n: [a.replace("{out}", DISCARDED) for a in c] for n, c in players.items()}
    discarded["ours"] = ours_discarding
    if seed:
        discarded["seed"] = ours_discarding + ["--replay", "seed"]
    conditions = {"unpinned": None, "one": args.cores[:1], "two": args.cores, "one-discarded": args.cores[:1]}
    mods = [m for m in modules(args.mods) if not args.only or m.name in args.only]
    if not mods:
        print("no modules to render", file=sys.stderr)
        return 2
    largest = max(mods, key=lambda m: m.stat().st_size)

    scratch = Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None, prefix="peers-"))
    # samples[condition][module][player] -> list of runs
    samples = {c: {m: {p: [] for p in names} for m in mods} for c in conditions}
    seconds = {m: {} for m in mods}
    failed = {m: set() for m in mods}
    quality = {}
    memory = {}
    try:
        for round_ in range(args.repeats):
            for condition, cpus in conditions.items():
                for mod in mods:
                    # The order turns each round, so no player always runs first.
                    turn = (round_ + mods.index(mod)) % len(names)
                    for name in names[turn:] + names[:turn]:
                        if name in failed[mod]:
                            continue
                        if condition == "one-discarded":
                            got = run(discarded[name], mod, None, cpus)
                            if got is None:
                                failed[mod].add(name)
                            else:
                                samples[condition][mod][name].append(got)
                            continue
                        out = scratch / f"{name}.wav"
                        got = run(players[name], mod, out, cpus)
                        if got is None:
                            failed[mod].add(name)
                            continue
                        samples[condition][mod][name].append(got)
                        if name not in seconds[mod]:
                            seconds[mod][name] = wav_seconds(out)
                        if mod == largest and name not in quality and shutil.which("sox"):
                            quality[name] = energy_above(out, QUALITY_CUTOFF_HZ)
                        out.unlink()
        if os.path.exists("/usr/bin/time"):
            for name in names:
                kib = [peak_kib(players[name], largest, scratch / f"{name}.wav", scratch) for _ in range(3)]
                if None not in kib:
                    memory[name] = statistics.median(kib)
    finally:
        shutil.rmtree(scratch)

    def median(condition, mod, name, key):
        runs = samples[condition][mod][name]
        return statistics.median(r[key] for r in runs) if runs else None

    same_length = [m for m in mods if not failed[m] and all(
        abs(seconds[m][n] - seconds[m]["ours"]) <= LENGTH_TOLERANCE * seconds[m]["ours"] for n in PEERS)]
    if not same_length:
        print("no module rendered by all at the same length", file=sys.stderr)
        return 1
    song_total = sum(seconds[m]["ours"] for m in same_length)

    print(f"median of {args.repeats} rounds, ms; each cell wall/cpu (cpu: user + system, all threads); "
          f"one core = cpu {args.cores[0]}, two cores = cpus {args.cores[0]},{args.cores[1]}; "
          f"one-discarded: one core, every output {DISCARDED} (ours: {how_discarded})")
    totals = {c: {n: {k: 0.0 for k in MEASURES} for n in names} for c in conditions}
    for condition in conditions:
        for mod in same_length:
            for n in names:
                for k in MEASURES:
                    totals[condition][n][k] += median(condition, mod, n, k)

    cell = 15
    head = f"{'':<44} {'song s':>7}" + "".join(f" {n:>{cell}}" for n in names)
    if args.modules:
        for condition in conditions:
            print(f"\n{condition}")
            print(head)
            for mod in mods:
                note = ""
                if failed[mod]:
                    note = "  fails: " + ",".join(sorted(failed[mod]))
                elif mod not in same_length:
                    note = "  lengths differ: " + " ".join(f"{n}={seconds[mod][n]:.1f}" for n in PEERS)
                song = f"{seconds[mod]['ours']:7.1f}" if "ours" in seconds[mod] else f"{'-':>7}"
                row = f"{mod.name[:44]:<44} {song}"
                for n in names:
                    wall, cpu = median(condition, mod, n, "wall"), median(condition, mod, n, "cpu")
                    row += f" {wall * 1e3:7.1f}/{cpu * 1e3:<7.1f}" if wall is not None else f" {'-':>{cell}}"
                print(row + note)

    print(f"\ntotals over {len(same_length)} modules of the same length ({song_total:.0f} s of music), "
          f"of {len(mods)}")
    print(head.replace("song s", "      "))
    for condition in conditions:
        print(f"{condition:<52}" + "".join(
            f" {totals[condition][n]['wall'] * 1e3:7.0f}/{totals[condition][n]['cpu'] * 1e3:<7.0f}" for n in names))
    print("\nuser time alone (the players' own work, whatever the kernel does for the file), totals in ms")
    print(head.replace("song s", "      "))
    for condition in conditions:
        print(f"{condition:<52}" + "".join(f" {totals[condition][n]['user'] * 1e3:>{cell}.0f}" for n in names))
    print("\nours as a fraction of each peer's total (below 1: ours is cheaper), wall/cpu/user")
    print(f"{'':<52}" + "".join(f" {n:>{cell + 5}}" for n in PEERS))
    ratios = {}
    for condition in conditions:
        row = f"{condition:<52}"
        for n in PEERS:
            r = {k: totals[condition]["ours"][k] / totals[condition][n][k] for k in MEASURES}
            ratios[(condition, n)] = r
            row += f" {r['wall']:.2f}/{r['cpu']:.2f}/{r['user']:.2f}".rjust(cell + 6)
        print(row)

    print(f"\npeak resident KiB on the largest module ({largest.name}, {largest.stat().st_size} bytes): " +
          ", ".join(f"{n} {memory[n]:.0f}" for n in memory))
    if quality:
        print(f"energy above {QUALITY_CUTOFF_HZ // 1000} kHz relative to the total on {largest.name}, dB: " +
              ", ".join(f"{n} {quality[n]:.1f}" if quality[n] is not None else f"{n} -" for n in names
                        if n in quality))
    else:
        print("no quality figure: sox is missing (apt-get install -y sox)")
    print("ours: " + " ".join(Path(ours[0]).name if i == 0 else a for i, a in enumerate(ours)))

    met = True
    for condition, measure, peer, limit in args.require:
        if condition == "memory":
            got = memory["ours"] / memory[peer] if "ours" in memory and peer in memory else float("inf")
            what = f"memory / {peer}"
        elif (condition, peer) in ratios:
            got = ratios[(condition, peer)][measure]
            what = f"{condition} {measure} / {peer}"
        else:
            print(f"unknown condition or peer in requirement: {condition}, {peer}", file=sys.stderr)
            return 2
        if got > limit:
            print(f"required {what} at most {limit:.2f}, got {got:.2f}", file=sys.stderr)
            met = False
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
