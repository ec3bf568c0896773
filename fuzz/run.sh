#!/usr/bin/env bash
# Fuzzes the module loader and the player for a given time:
#   fuzz/run.sh SECONDS [WORKERS]
# Builds the target with clang under ASan and UBSan in $MIRELDAN_FUZZ_BUILD_DIR
# (default build-fuzz), seeds it with the modules in $MIRELDAN_MODS (default
# ../shared/mods) and with modules built in code, and keeps the corpus in the
# build directory. Inputs that fault land in its crashes/; a worker that hits
# one starts again until the time is up. Minimise one with
#   build-fuzz/fuzz/module_fuzzer -minimize_crash=1 -runs=20000 INPUT
# and keep it in tests/robustness/regressions, named for the load's outcome
# once fixed (NAME.loaded, NAME.too-short, NAME.no-memory).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?usage: $0 SECONDS [WORKERS]}"
workers="${2:-1}"
build="${MIRELDAN_FUZZ_BUILD_DIR:-$here/build-fuzz}"
mods="${MIRELDAN_MODS:-$here/../shared/mods}"

# Bounds-checked std::array as well: inside the player's state one table
# overrunning into the next is invisible to ASan.
flags="-fsanitize=fuzzer-no-link,address,undefined -fsanitize-coverage-ignorelist=$here/fuzz/coverage_ignore.txt"
flags+=" -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS"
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
end=$((SECONDS + seconds))
for ((w = 1; w <= workers; ++w)); do
  (
    while ((SECONDS < end)); do
      "$build/fuzz/module_fuzzer" -max_total_time=$((end - SECONDS)) -dict="$here/fuzz/module.dict" \
        -max_len=65536 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" \
        "$corpus" "$seeds" || true
    done
  ) >"$build/worker-$w.log" 2>&1 &
done
wait

for ((w = 1; w <= workers; ++w)); do
  echo "worker $w: $(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE)' "$build/worker-$w.log" | tail -1)"
  grep -E '^stat::number_of_executed_units' "$build/worker-$w.log" | awk -v w="$w" '{n += $2} END {print "worker " w ": " n " executions"}'
done
found=$(find "$crashes" -type f | wc -l)
echo "corpus: $(find "$corpus" -type f | wc -l) inputs; faults found: $found (in $crashes)"
((found == 0))
