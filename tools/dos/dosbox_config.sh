# The DOSBox set-up the harness scripts share; source it.
#   dosbox_config CORE CYCLES [CPUTYPE [CAPTURES [MAPPER]]] > dosbox.conf
#   dosbox_mapper > mapper.txt
#   dosbox_work; dosbox_xvfb
# With a mapper file DOSBox loads no default bindings and drops any key that
# is not bound, so the mapper binds every key the harnesses send: F7 starts
# and stops the video capture, F8 the sound's, space ends the effect.
dosbox_config() {
  local core=$1 cycles=$2 cputype=${3:-auto} captures=${4:-} mapper=${5:-}
  if [ -n "$mapper" ]; then printf '[sdl]\nusescancodes=false\nmapperfile=%s\n' "$mapper"; fi
  if [ -n "$captures" ]; then printf '[dosbox]\ncaptures=%s\n' "$captures"; fi
  printf '[cpu]\ncore=%s\ncputype=%s\ncycles=fixed %s\n' "$core" "$cputype" "$cycles"
  printf '[sblaster]\nsbtype=none\n[gus]\ngus=true\ngusbase=220\n[speaker]\npcspeaker=false\n[dos]\nems=false\n'
}

dosbox_mapper() {
  printf 'hand_video "key 288"\nhand_recwave "key 289"\nkey_space "key 32"\n'
}

# A work folder in $work, removed at exit unless KEEP_WORK is set (then its
# path is printed), together with the Xvfb server in $xvfb if one started.
dosbox_work() {
  work=$(mktemp -d)
  xvfb=
  trap dosbox_cleanup EXIT
}

dosbox_cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}

# A virtual display for DOSBox's window and xdotool: starts Xvfb, sets $xvfb
# and exports DISPLAY.
dosbox_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$work/display")
}
