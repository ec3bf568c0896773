#!/usr/bin/env bash
# Compiles the system's own sources the way the PC build does (freestanding,
# no exceptions, no RTTI, no runtime) and fails on any symbol they need that a
# bare machine would not have.
set -euo pipefail
cxx=$1 top=$2 build=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=(-std=c++20 -O2 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-stack-protector
       -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-use-cxa-atexit -fcf-protection=none
       -Wall -Wextra -Werror -I"$top" -I"$build")
linker=(ld) symbols=(nm)
extra_allowed=
# WebAssembly (em++): long double is quad precision there, done in software
# by four helpers; the stack pointer and the function table come from the
# linker. The rest is the same.
if [[ $(basename "$cxx") == em++ ]]; then
  flags=("${flags[@]/-fcf-protection=none/-msimd128}")
  linker=(wasm-ld) symbols=(llvm-nm)
  extra_allowed='|__addtf3|__multf3|__floatsitf|__fixtfsi|__stack_pointer|__indirect_function_table'
fi
objects=()
for source in "$@"; do
  object=$work/$(echo "$source" | tr / _).o
  "$cxx" "${flags[@]}" -c "$source" -o "$object"
  objects+=("$object")
done
"${linker[@]}" -r -o "$work/core.o" "${objects[@]}"

# What the PC runtime supplies: the memory primitives, the pure-virtual trap
# and the platform's real arithmetic for the one-time tables.
allowed='^(memcpy|memset|memmove|memcmp|__cxa_pure_virtual|_ZN8mireldan8RealSineEe|_ZN8mireldan10RealCosineEe|_ZN8mireldan9RealRoundEe'"$extra_allowed"')$'
missing=$("${symbols[@]}" -u "$work/core.o" | awk '{print $2}' | grep -Ev "$allowed" || true)
if [ -n "$missing" ]; then
  echo "the system's own code needs what a bare machine lacks:" >&2
  echo "$missing" | c++filt | sed 's/^/  /' >&2
  exit 1
fi
echo "freestanding: ${#objects[@]} sources, no runtime needed"
