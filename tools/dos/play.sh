#!/usr/bin/env bash
# Shows MIRELDAN.EXE in a DOSBox window with the sound card and kel-chip.mod:
#   tools/dos/play.sh [BUILD_DIR]    (the build configured with -DMIRELDAN_DOS=ON)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
exe=$build/platform/dos/MIRELDAN.EXE
[ -f "$exe" ] || { echo "no $exe: configure with -DMIRELDAN_DOS=ON and build mireldan_dos" >&2; exit 1; }
drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
cp "$exe" "$drive/MIRELDAN.EXE"
cp "$here/assets/kel-chip.mod" "$drive/"
# The dynamic core gives the cycles without loading the host.
. "$here/tools/dos/dosbox_config.sh"
dosbox_config dynamic 120000 > "$drive/dosbox.conf"
exec dosbox -conf "$drive/dosbox.conf" -noautoexec -c "mount c $drive" -c "c:" -c "MIRELDAN" -c "exit"
