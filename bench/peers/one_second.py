#!/usr/bin/env python3
"""Start-up as it grows with the module: the first second of every module in
the corpus rendered to a 48 kHz WAV by modplay and by xmp with linear
interpolation, on one core, the two taking turns; the median CPU time (user
+ system) of each per module, the largest module's first, and the modules
where ours costs more. Exits 1 when ours costs more on any, 2 when a player
is missing.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent


def cpu_ms(command, core):
    child = subprocess.Popen(["taskset", "-c", str(core)] + command, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    return (usage.ru_utime + usage.ru_stime) * 1e3 if os.waitstatus_to_exitcode(status) == 0 else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=Path(os.environ.get("MIRELDAN_BUILD_DIR", REPO / "build")))
    parser.add_argument("--mods", type=Path,
                        default=Path(os.environ.get("MIRELDAN_MODS", REPO.parent / "shared" / "mods")))
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--core", type=int, default=sorted(os.sched_getaffinity(0))[-1])
    args = parser.parse_args()
    modplay = args.build / "apps" / "modplay" / "modplay"
    if not modplay.exists() or shutil.which("xmp") is None:
        print(f"missing: {modplay} or xmp", file=sys.stderr)
        return 2
    scratch = Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None, prefix="start-"))
    out = str(scratch / "out.wav")
    players = {
        "ours": lambda m: [str(modplay), "--render", out, "--seconds", "1", str(m)],
        "xmp-lin": lambda m: ["xmp", "--nocmd", "--norc", "--quiet", "-f", "48000", "-b", "16", "-i", "linear",
                              "-d", "wav", "-o", out, "--time", "1", str(m)],
    }
    skip = {"MANIFEST.tsv", "README.md"}
    mods = sorted((p for p in args.mods.iterdir() if p.is_file() and p.name not in skip),
                  key=lambda p: -p.stat().st_size)
    rows = []
    try:
        for mod in mods:
            runs = {name: [] for name in players}
            for n in range(args.repeats):
                for name in (list(players) if n % 2 == 0 else list(players)[::-1]):
                    got = cpu_ms(players[name](mod), args.core)
                    if got is not None:
                        runs[name].append(got)
            if all(runs.values()):
                rows.append((mod, statistics.median(runs["ours"]), statistics.median(runs["xmp-lin"])))
    finally:
        shutil.rmtree(scratch)
    print(f"the first second, median of {args.repeats} on cpu {args.core}, ms of cpu: ours / xmp-lin")
    for mod, ours, peer in rows:
        print(f"{mod.name[:50]:<50} {mod.stat().st_size:>8} B {ours:7.2f} {peer:7.2f}{'  ours costs more' if ours > peer else ''}")
    worse = [r for r in rows if r[1] > r[2]]
    print(f"{len(rows)} modules; ours costs more on {len(worse)}")
    return 1 if worse else 0


if __name__ == "__main__":
    sys.exit(main())
