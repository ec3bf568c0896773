#!/usr/bin/env python3
"""Plays a module in real time with modplay and with xmp, each on a
terminal of its own (a pseudo-terminal drained to nothing) for the same
seconds, and reports each one's CPU share of one core and its wake-ups a
second (voluntary context switches of all its threads), medians over the
rounds, the players taking turns within each round. The sinks: ours on
SDL's driver named by --driver (dummy: SDL's own device, which plays nowhere
at the device's pace), xmp on --peer-driver (pulseaudio: whatever sink the
server has, a null sink on a machine without sound). Exits 2 when a player
is missing.
"""
import argparse
import os
import pty
import shutil
import signal
import statistics
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent


def play(command, seconds, env):
    """CPU seconds, voluntary switches and wall seconds of `seconds` of play."""
    master, slave = pty.openpty()
    child = os.fork()
    if child == 0:
        os.setsid()
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.execvpe(command[0], command, env)
    os.close(slave)

    def drain():
        try:
            while os.read(master, 65536):
                pass
        except OSError:
            pass

    threading.Thread(target=drain, daemon=True).start()
    start = time.perf_counter()
    time.sleep(seconds)
    os.kill(child, signal.SIGINT)
    _, _, usage = os.wait4(child, 0)
    wall = time.perf_counter() - start
    os.close(master)
    return usage.ru_utime + usage.ru_stime, usage.ru_nvcsw, wall


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("module", type=Path)
    parser.add_argument("--build", type=Path, default=Path(os.environ.get("MIRELDAN_BUILD_DIR", REPO / "build")))
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--driver", default="dummy", help="SDL_AUDIODRIVER for modplay")
    parser.add_argument("--peer-driver", default="pulseaudio", help="xmp's -d")
    args = parser.parse_args()
    modplay = args.build / "apps" / "modplay" / "modplay"
    if not modplay.exists() or shutil.which("xmp") is None:
        print(f"missing: {modplay} or xmp", file=sys.stderr)
        return 2
    players = {
        "ours": ([str(modplay), str(args.module)], {**os.environ, "SDL_AUDIODRIVER": args.driver}),
        "xmp": (["xmp", "--norc", "-d", args.peer_driver, str(args.module)], dict(os.environ)),
    }
    got = {name: [] for name in players}
    for round_ in range(args.rounds):
        names = list(players)[round_ % 2:] + list(players)[:round_ % 2]
        for name in names:
            command, env = players[name]
            cpu, switches, wall = play(command, args.seconds, env)
            got[name].append((100 * cpu / wall, switches / wall))
    print(f"{args.module.name}, {args.seconds:.0f} s a run, median of {args.rounds}; "
          f"ours on SDL '{args.driver}', xmp on '{args.peer_driver}'")
    medians = {}
    for name, runs in got.items():
        medians[name] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
        print(f"{name:<5} cpu {medians[name][0]:.3f} % of a core, {medians[name][1]:.0f} wake-ups/s")
    print(f"ours / xmp: cpu {medians['ours'][0] / medians['xmp'][0]:.2f}, "
          f"wake-ups {medians['ours'][1] / medians['xmp'][1]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
