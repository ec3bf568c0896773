#!/usr/bin/env bash
# Fuzzes the module loader and the player for a given time:
#   fuzz/run.sh SECONDS [WORKERS]
# Builds the target with clang under ASan and UBSan in $MIRELDAN_FUZZ_BUILD_DIR
# (default build-fuzz), seeds the corpus with the modules in
# $MIRELDAN_MODS (default ../shared/mods) and with modules built in code, and
# leaves what it finds in the build directory's crashes/. A found input
# belongs in tests/robustness/regressions once minimised:
#   build-fuzz/fuzz/module_fuzzer -minimize_crash=1 -runs=20000 crashes/crash-...
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?usage: $0 SECONDS [WORKERS]}"
workers="${2:-1}"
build="${MIRELDAN_FUZZ_BUILD_DIR:-$here/build-fuzz}"
mods="${MIRELDAN_MODS:-$here/../shared/mods}"

# Bounds-checked std::array too: ASan cannot see one table run into the next
# inside the player's state.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DMIRELDAN_TESTS=ON -DMIRELDAN_BENCH=OFF -DMIRELDAN_FUZZ=ON >/dev/null
cmake --build "$build" --target module_fuzzer fuzz_seeds

corpus="$build/corpus"
seeds="$build/seeds"
crashes="$build/crashes"
mkdir -p "$corpus" "$seeds" "$crashes"
"$build/fuzz/fuzz_seeds" "$seeds"
find "$mods" -maxdepth 1 -type f -iname '*.mod' -exec cp -t "$seeds" {} + 2>/dev/null || true

# Inputs above 64 KiB are cut there: headers, patterns and the first samples
# are where the faults live, and big samples only slow each run down.
cd "$build"
exec "$build/fuzz/module_fuzzer" -fork="$workers" -ignore_crashes=1 -max_total_time="$seconds" \
  -dict="$here/fuzz/module.dict" -max_len=65536 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$crashes/" "$corpus" "$seeds"
