#!/usr/bin/env bash
# What DOSBox-X handed over from a whole show (tools/dos/dosbox-x/run.js's
# frame list and sound) against mireldan-capture of the host build: every
# effect-mode frame equal to one of the host's, in the host's order, from
# the first second of the mode to its last, and the music's note onsets
# over 60 s.
#   tools/dos/dosbox_x_against_host.sh FRAMES SOUND HOST_BUILD_DIR
# The emulator hands frames over at its own pace, skipping some, so they are
# matched by content, not counted. Needs ffmpeg and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
frames=$(realpath "$1") sound=$(realpath "$2") host_build=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/assets/kel-chip.mod" "$work/"
(cd "$work" && "$host_build/apps/mireldan-capture/mireldan-capture" --frames=frames --wav=host.wav)

# DOSBox-X shows the 320 x 200 mode doubled: the host's frames as RGB at
# twice the size, each pixel four times, a run of equal ones (the hold) as
# one.
first=$(awk -F'\t' '$2 == "effect" { print NR - 1; exit }' "$work/frames/frames.tsv")
count=$(awk -F'\t' '$2 == "effect"' "$work/frames/frames.tsv" | wc -l)
ffmpeg -v error -start_number "$first" -i "$work/frames/%06d.png" -frames:v "$count" \
  -vf format=rgb24,scale=iw*2:ih*2:flags=neighbor -f framemd5 - |
  awk -F, '!/^#/ { gsub(/ /, "", $6); if ($6 != last) print $6; last = $6 }' > "$work/host.md5"
black=$(head -c $((640 * 400 * 3)) /dev/zero | md5sum | cut -d' ' -f1)

# Each handed-over frame of the mode is found among the host's distinct
# frames after the one matched before, at most 60 on (the effect repeats its
# pictures every 512 frames, so order matters). Before the first, the mode
# set's black screen may show.
status=0
awk -F'\t' -v skip=60 -v black="$black" '
  NR == FNR { host[NR] = $1; count = NR; next }
  $2 != 640 || $3 != 400 || (!matched && $4 == black) { next }
  {
    for (at = last + 1; at <= last + skip && at <= count && host[at] != $4; ++at) {}
    if (at <= last + skip && at <= count) {
      if (!matched++) first = at
      if (at - last > widest) widest = at - last
      last = at
    } else if (!unmatched++) {
      stray = $1
    }
  }
  END {
    printf "effect-mode frames: host %d distinct; DOSBox-X handed over %d, %d of them equal to host frames" \
           " %d to %d in order (at most %d apart)", count, matched + unmatched, matched, first, last, widest
    if (unmatched) printf "; %d found nowhere near, the first at %d ms", unmatched, stray
    print ""
    exit !(matched > 0 && !unmatched && first <= skip && last > count - skip)
  }' "$work/host.md5" "$frames" || status=1

"$here/tools/dos/onsets.py" "$work/host.wav" "$sound" 60 5 || status=1
exit $status
