#!/usr/bin/env bash
# The fewest emulated cycles at which MIRELDAN.EXE shows each effect frame
# for one refresh: DOSBox's 486 core (core=normal cputype=486_slow, fixed
# cycles being instructions a millisecond) at each count of a ladder, its
# own capture telling repeated frames apart, and the music's note onsets
# there against the host build's card output. Prints the lowest count with
# no repeat and the lowest with at most 1 in 200 (the retrace pulse hidden
# by a timer interrupt, below).
#   tools/dos/cycle_benchmark.sh DOS_BUILD_DIR HOST_BUILD_DIR
# LADDER lists the counts (ascending), TARGET is the count the second must
# not exceed (exit 1 otherwise), EXE another MIRELDAN.EXE to measure, such
# as one with the plain loops. Each count runs the whole show, about 80 s;
# EFFECT_SECONDS ends the effect with a key that many seconds in, to look
# at that part alone. Needs what compare_with_host.sh needs.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
dos_build=$(cd "$1" && pwd) host_build=$(cd "$2" && pwd)
ladder=${LADDER:-18000 20000 26800}
target=${TARGET:-26800}
exe=${EXE:-$dos_build/platform/dos/MIRELDAN.EXE}
seconds=${EFFECT_SECONDS:-}
. "$here/tools/dos/dosbox_config.sh"
dosbox_work
dosbox_xvfb

mkdir -p "$work/host"
cp "$here/assets/kel-chip.mod" "$work/host/"
(cd "$work/host" && "$host_build/apps/mireldan-capture/mireldan-capture" --wav=host.wav)
dosbox_mapper > "$work/mapper.txt"

# One run at $1 cycles: prints the effect frames looked at and how many of
# them showed for more than one refresh, then whether the onsets held.
measure() {
  local cycles=$1 run=$work/run-$1
  mkdir -p "$run/drive" "$run/capture"
  cp "$exe" "$run/drive/MIRELDAN.EXE"
  cp "$dos_build/tests/dos/SCRDUMP.COM" "$here/assets/kel-chip.mod" "$run/drive/"
  dosbox_config normal "$cycles" 486_slow "$run/capture" "$work/mapper.txt" > "$run/dosbox.conf"
  printf '@echo off\r\nSCRDUMP\r\nSCRDUMP\r\nMIRELDAN\r\n' > "$run/drive/RUN.BAT"
  HOME=$run timeout -k 5 200 dosbox -conf "$run/dosbox.conf" -noautoexec -c "mount c $run/drive" \
    -c c: -c "call RUN.BAT" -c exit > "$run/dosbox.log" 2>&1 &
  local dosbox=$! window
  window=$(xdotool search --sync --class dosbox | head -1)
  sleep 0.5  # until DOSBox reads its events
  xdotool key --window "$window" F7 2>/dev/null
  xdotool key --window "$window" F8 2>/dev/null
  if [ -n "$seconds" ]; then
    sleep $((seconds + 2))
    xdotool key --window "$window" space 2>/dev/null || true
  fi
  wait "$dosbox" || true
  local avi=$run/capture/mireldan_000.avi
  [ -f "$avi" ] || { echo "cycles $cycles: no capture of the effect mode" >&2; return 1; }
  # The effect changes every frame, so a frame equal to the one before it is
  # a refresh that showed an old frame. All but the last second's refreshes
  # of the 3600 frames, or of the seconds asked for.
  local last=3540
  [ -n "$seconds" ] && last=$((60 * (seconds - 1)))
  ffmpeg -v error -i "$avi" -map 0:v:0 -fps_mode passthrough -pix_fmt rgb24 -f framemd5 - |
    awk -F, -v last=$last '!/^#/ && ++n <= last { print $6 }' > "$run/frames.md5"
  local looked repeats onsets=held
  looked=$(wc -l < "$run/frames.md5")
  repeats=$(awk 'NR > 1 && $1 == last { printf "%d,", NR } { last = $1 }' "$run/frames.md5")
  "$here/tools/dos/onsets.py" "$work/host/host.wav" "$(ls "$run"/capture/*.wav | head -1)" "${seconds:-30}" 5 \
    > "$run/onsets.txt" || onsets=missed
  echo "$looked $onsets ${repeats%,}"
}

# A frame that takes too long repeats every frame or every other; a timer
# interrupt that outlasts the 64 us retrace pulse where it begins makes
# the wait miss that refresh alone, now and then, whatever the speed.
every= most=
for cycles in $ladder; do
  read -r looked onsets repeats < <(measure "$cycles")
  count=$(awk -F, '{ print NF }' <<< "$repeats")
  ((count <= 20)) || repeats=
  echo "cycles=fixed $cycles: $count of $looked effect refreshes repeated a frame${repeats:+ (refreshes $repeats)};" \
    "onsets within 5 ms: $onsets"
  ((looked > 0)) || continue
  if [ -z "$every" ] && ((count == 0)); then every=$cycles; fi
  if [ -z "$most" ] && ((count * 200 <= looked)); then most=$cycles; fi
done
echo "lowest cycle count with one refresh for every frame: ${every:-none of $ladder}"
echo "lowest cycle count with one refresh for all but 1 in 200 frames: ${most:-none of $ladder}"
[ -n "$most" ] && ((most <= target))
