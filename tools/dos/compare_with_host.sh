#!/usr/bin/env bash
# DOSBox's capture of MIRELDAN.EXE against mireldan-capture of the host build:
# the effect mode's refresh rate, every effect-mode frame pixel for pixel, the
# refreshes that repeated a frame, and the music's note onsets over the first
# 30 s.
#   tools/dos/compare_with_host.sh DOS_BUILD_DIR HOST_BUILD_DIR
# DOS_BUILD_DIR is configured with -DMIRELDAN_DOS=ON (it may be the host build
# too); KEEP_WORK=1 keeps the recordings. Needs dosbox, xvfb, xdotool, ffmpeg
# and python3; takes about 90 s.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
dos_build=$1 host_build=$2
. "$here/tools/dos/dosbox_config.sh"
dosbox_work
dosbox_xvfb

# DOSBox: capture bound to F7 (video) and F8 (sound), pressed while SCRDUMP
# waits before the show.
drive=$work/drive
mkdir -p "$drive" "$work/capture"
cp "$dos_build/platform/dos/MIRELDAN.EXE" "$dos_build/tests/dos/SCRDUMP.COM" "$here/assets/kel-chip.mod" "$drive/"
# CORE, CYCLES and CPUTYPE choose the emulated processor (dynamic, 120000, auto).
dosbox_mapper > "$work/mapper.txt"
dosbox_config "${CORE:-dynamic}" "${CYCLES:-120000}" "${CPUTYPE:-auto}" "$work/capture" "$work/mapper.txt" \
  > "$work/dosbox.conf"
printf '@echo off\r\nSCRDUMP\r\nSCRDUMP\r\nMIRELDAN\r\n' > "$drive/RUN.BAT"
HOME=$work timeout -k 5 150 dosbox -conf "$work/dosbox.conf" -noautoexec -c "mount c $drive" -c c: \
  -c "call RUN.BAT" -c exit > "$work/dosbox.log" 2>&1 &
dosbox=$!
window=$(xdotool search --sync --class dosbox | head -1)
sleep 0.5  # until DOSBox reads its events
xdotool key --window "$window" F7 2>/dev/null
xdotool key --window "$window" F8 2>/dev/null
wait "$dosbox"

# The host build in virtual time.
mkdir -p "$work/host"
cp "$here/assets/kel-chip.mod" "$work/host/"
(cd "$work/host" && "$host_build/apps/mireldan-capture/mireldan-capture" --frames=frames --wav=host.wav)

status=0
avi=$work/capture/mireldan_000.avi
if [ ! -f "$avi" ]; then
  echo "DOSBox made no capture of the effect mode:" $(ls "$work/capture") >&2
  exit 1
fi
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$avi")
awk -v r="$rate" 'BEGIN { split(r, f, "/"); hz = f[1] / f[2]; printf "effect mode in DOSBox: %.4f Hz\n", hz;
                      exit !(hz > 59.45 && hz < 59.47) }' || status=1

# Frame by frame as RGB. DOSBox's file of a mode begins a few refreshes into
# it, so its frames are matched from the host frame where they line up.
first=$(awk -F'\t' '$2 == "effect" { print NR - 1; exit }' "$work/host/frames/frames.tsv")
count=$(awk -F'\t' '$2 == "effect"' "$work/host/frames/frames.tsv" | wc -l)
mkdir -p "$work/dos_frames"
ffmpeg -v error -i "$avi" -fps_mode passthrough -start_number 1 "$work/dos_frames/%06d.png"
ffmpeg -v error -i "$work/dos_frames/%06d.png" -pix_fmt rgb24 -f framemd5 - | awk -F, '!/^#/ { print $6 }' \
  > "$work/dos.md5"
ffmpeg -v error -start_number "$first" -i "$work/host/frames/%06d.png" -frames:v "$count" -pix_fmt rgb24 \
  -f framemd5 - | awk -F, '!/^#/ { print $6 }' > "$work/host.md5"
# A refresh that shows the frame before it again, its retrace missed, is
# counted rather than compared: a run of one frame is one line on both sides.
# MAX_REPEATS (0) is how many such refreshes the effect may have.
collapse() { awk '$1 != last { print } { last = $1 }' "$1"; }
collapse "$work/dos.md5" > "$work/dos.distinct"
collapse "$work/host.md5" > "$work/host.distinct"
best=0 best_same=0
for skip in $(seq 0 10); do
  same=$(tail -n +$((skip + 1)) "$work/host.distinct" | paste -d' ' "$work/dos.distinct" - | awk '$1 == $2' | wc -l)
  if ((same > best_same)); then best=$skip best_same=$same; fi
done
# The effect's 3600 frames all differ, so among them a frame seen twice in a
# row is a repeat (the last one runs on into the closing picture's refresh).
closing=$(sed -n 3601p "$work/host.md5")
dos_count=$(wc -l < "$work/dos.md5") dos_distinct=$(wc -l < "$work/dos.distinct")
repeats=$(awk -v effect=$((3599 - best)) '$1 != last { if (++distinct > effect) exit } NR > 1 && $1 == last { n++ }
                                          { last = $1 } END { print n + 0 }' "$work/dos.md5")
echo "effect-mode frames: host $count; DOSBox $dos_count, its $dos_distinct distinct ones from the host's" \
  "distinct frame $((best + 1)) on, $best_same identical; $repeats effect refreshes repeated a frame"
((best_same == dos_distinct)) || status=1
((repeats <= ${MAX_REPEATS:-0})) || status=1
if grep -qx "$closing" "$work/dos.distinct"; then
  echo "closing picture (effect-mode frame 3601): identical"
else
  echo "closing picture (effect-mode frame 3601): differs"
  status=1
fi

"$here/tools/dos/onsets.py" "$work/host/host.wav" "$(ls "$work"/capture/*.wav | head -1)" 30 5 || status=1
exit $status
