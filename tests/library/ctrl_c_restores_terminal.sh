#!/usr/bin/env bash
# Runs effects_over_music on a terminal of its own, sends it Ctrl-C a second
# later, and checks that it ended by the signal with the terminal's settings
# as they were before it started.
# Usage: ctrl_c_restores_terminal.sh EXAMPLE MODULE WORK_DIR
set -euo pipefail
example=$1 module=$2 work=$3
mkdir -p "$work"
cd "$work"
rm -f before after status
# The shell inside ignores SIGINT so that it lives on to read the settings
# back; the example catches it for itself.
inner="trap '' INT; stty -g > before; '$example' '$module' > /dev/null; echo \$? > status; stty -g > after"
(sleep 1; printf '\003'; sleep 5) | SDL_AUDIODRIVER=none timeout 20 script -qec "$inner" /dev/null > /dev/null || true
[ -s status ] || { echo "effects_over_music did not end on Ctrl-C" >&2; exit 1; }
[ "$(cat status)" = 130 ] || { echo "effects_over_music ended with $(cat status), not by SIGINT" >&2; exit 1; }
cmp -s before after || { echo "the terminal was left changed: $(cat before) became $(cat after)" >&2; exit 1; }
