#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the tests that run threads (the audio callback, the interrupt lock, effect
# samples from another thread) under ThreadSanitizer, each in a build of its
# own:
#   .ci/sanitize.sh [asan|tsan]...   (both when none is named)
# Build directories: $MIRELDAN_SANITIZE_BUILD_DIR-asan and -tsan (default
# build-asan, build-tsan); parallel jobs: $MIRELDAN_JOBS (default 2). Tests
# labelled slow are left out; any sanitizer report fails its test.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELDAN_SANITIZE_BUILD_DIR:-$here/build}"
jobs="${MIRELDAN_JOBS:-2}"
what=("$@")
((${#what[@]})) || what=(asan tsan)

# Tests that run a thread beside the foreground.
threaded='RealTime|Thread'

configure() {  # directory, compiler flags
  cmake -S "$here" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELDAN_TESTS=ON -DMIRELDAN_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$2" -DCMAKE_EXE_LINKER_FLAGS="${2%% -D*}" >/dev/null
}

for sanitizer in "${what[@]}"; do
  case "$sanitizer" in
    asan)
      # Bounds-checked std::array as well: inside the player's state one table
      # overrunning into the next is invisible to ASan.
      configure "$build-asan" "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS"
      cmake --build "$build-asan" -j"$jobs"
      ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$build-asan" --output-on-failure -j"$jobs" -LE slow
      ;;
    tsan)
      configure "$build-tsan" "-fsanitize=thread -fno-omit-frame-pointer"
      cmake --build "$build-tsan" -j"$jobs" --target pc_test effect_samples_test capture_test host_test
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir "$build-tsan" --output-on-failure -j"$jobs" -LE slow -R "$threaded"
      ;;
    *)
      echo "usage: $0 [asan|tsan]..." >&2
      exit 2
      ;;
  esac
done
