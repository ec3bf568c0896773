#!/usr/bin/env bash
# Fails when a 32-bit object holds an instruction a 486 lacks: what the
# Pentium and later added (cmov, fcomi, rdtsc, cpuid, long nops, endbr32...)
# and any MMX or SSE register.
set -euo pipefail
objdump=$1 object=$2
later='(endbr32|cmov[a-z]+|fcmov[a-z]+|f(u)?comip?|fisttp[a-z]*|rdtsc|rdpmc|cpuid|cmpxchg8b|sysenter|sysexit|nop[wl]|movbe|popcnt|lzcnt|tzcnt|crc32|prefetch[a-z0-9]*)'
found=$("$objdump" -d --no-show-raw-insn "$object" |
        grep -E "^ +[0-9a-f]+:[[:space:]]+(${later}\b|.*%[xy]?mm[0-9])" || true)
if [ -n "$found" ]; then
  echo "$object holds instructions a 486 lacks:" >&2
  echo "$found" | head -20 >&2
  exit 1
fi
