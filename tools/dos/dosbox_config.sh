# The DOSBox set-up the harness scripts share; source it.
#   dosbox_config CORE CYCLES [CPUTYPE [CAPTURES [MAPPER]]] > dosbox.conf
#   dosbox_mapper > mapper.txt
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
