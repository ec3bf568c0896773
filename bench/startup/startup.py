#!/usr/bin/env python3
"""Start-up times, the median of several starts:

- modplay: from starting `modplay SONG` to the first sound sample delivered
  to the audio device, and to the first sample that is not silence;
- mireldan: from starting it to the first line feed on its text screen.

Both run on a pseudo-terminal, as from a shell, with SDL's dummy video and
its disk audio driver, which writes each buffer to a file as the device
takes it; the file is watched for the first bytes. Exits 2 when a program is
missing or does not get there within the time limit.
"""
import argparse
import os
import pty
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
LIMIT_S = 10.0
POLL_S = 0.0002


def start(command, cwd, audio_file):
    """The program on a new pseudo-terminal; its process and the terminal's master end."""
    master, slave = pty.openpty()
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(audio_file),
               TERM="xterm")
    child = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    os.close(slave)
    os.set_blocking(master, False)
    return child, master


def stop(child, master):
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(timeout=5)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    os.close(master)


def drain(master):
    try:
        return os.read(master, 65536)
    except (BlockingIOError, OSError):
        return b""


def first_sound(modplay, song, scratch):
    """Seconds to the first sample delivered and to the first one not zero."""
    audio = scratch / "modplay.raw"
    audio.unlink(missing_ok=True)
    begin = time.perf_counter()
    child, master = start([str(modplay), str(song)], scratch, audio)
    delivered = sounding = None
    seen = 0
    try:
        while sounding is None and time.perf_counter() - begin < LIMIT_S and child.poll() is None:
            drain(master)  # the live view must not block on a full terminal
            size = audio.stat().st_size if audio.exists() else 0
            if size > seen:
                now = time.perf_counter() - begin
                if delivered is None:
                    delivered = now
                with open(audio, "rb") as f:
                    f.seek(seen)
                    if any(f.read(size - seen)):
                        sounding = now
                seen = size
            time.sleep(POLL_S)
    finally:
        stop(child, master)
    return delivered, sounding


def first_line_feed(mireldan, scratch):
    """Seconds to the first line feed mireldan writes to its terminal."""
    begin = time.perf_counter()
    child, master = start([str(mireldan)], REPO / "assets", scratch / "mireldan.raw")
    try:
        while time.perf_counter() - begin < LIMIT_S and child.poll() is None:
            if b"\n" in drain(master):
                return time.perf_counter() - begin
            time.sleep(POLL_S)
        return None
    finally:
        stop(child, master)


def median_ms(values):
    got = [v for v in values if v is not None]
    return f"{statistics.median(got) * 1e3:7.1f} ms" if len(got) == len(values) else "    never"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=Path(os.environ.get("MIRELDAN_BUILD_DIR", REPO / "build")))
    parser.add_argument("--song", type=Path, default=REPO / "assets" / "kel-chip.mod")
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()

    modplay = args.build / "apps" / "modplay" / "modplay"
    mireldan = args.build / "apps" / "mireldan" / "mireldan"
    for program in (modplay, mireldan):
        if not program.exists():
            print(f"missing {program}", file=sys.stderr)
            return 2

    scratch = Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None, prefix="startup-"))
    sounds, lines = [], []
    try:
        for _ in range(args.repeats):
            sounds.append(first_sound(modplay, args.song.resolve(), scratch))
            lines.append(first_line_feed(mireldan, scratch))
    finally:
        for f in scratch.iterdir():
            f.unlink()
        scratch.rmdir()

    print(f"median of {args.repeats} starts")
    print(f"modplay {args.song.name}: first sample delivered {median_ms([s[0] for s in sounds])}, "
          f"first sample not silent {median_ms([s[1] for s in sounds])}")
    print(f"mireldan: first text-mode line feed {median_ms(lines)}")
    return 0 if all(s[1] is not None for s in sounds) and all(lines) else 2


if __name__ == "__main__":
    sys.exit(main())
