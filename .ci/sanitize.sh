#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the tests that run threads (the audio callback, the interrupt lock, effect
# samples from another thread) and the real-time runs of the programs under
# ThreadSanitizer, each in a build of its own:
#   .ci/sanitize.sh [asan|tsan]...   (both when none is named)
# Build directories: $MIRELDAN_SANITIZE_BUILD_DIR-asan and -tsan (default
# build-asan, build-tsan); parallel jobs: $MIRELDAN_JOBS (default 2). Tests
# labelled slow are left out; any sanitizer report fails its test, and so does
# any compiler warning.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELDAN_SANITIZE_BUILD_DIR:-$here/build}"
jobs="${MIRELDAN_JOBS:-2}"
what=("$@")
((${#what[@]})) || what=(asan tsan)

# Tests that run a thread beside the foreground.
threaded='RealTime|Thread'
# Builds an example against the installed library with flags of its own; and
# the checks of the sources, which the plain build has run.
unsanitized='^library_installs|^source_format$|^include_layers$'

configure() {  # directory, compiler flags
  cmake -S "$here" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELDAN_TESTS=ON -DMIRELDAN_BENCH=OFF \
    -DMIRELDAN_WERROR=ON -DMIRELDAN_STATIC_RUNTIME=OFF -DCMAKE_CXX_FLAGS="$2" >/dev/null
  cmake --build "$1" -j"$jobs"
}

for sanitizer in "${what[@]}"; do
  case "$sanitizer" in
    asan)
      # Bounds-checked std::array as well: inside the player's state one table
      # overrunning into the next is invisible to ASan.
      configure "$build-asan" \
        "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS"
      printf 'leak:%s\n' libSDL2 libdbus libX11 libxcb libpulse libasound >"$build-asan/leaks.supp"
      export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      LSAN_OPTIONS="suppressions=$build-asan/leaks.supp:print_suppressions=0" \
        ctest --test-dir "$build-asan" --output-on-failure -j"$jobs" -LE 'slow|realtime' -E "$unsanitized"
      # The real-time tests launch the programs, one at a time. SDL's audio and
      # video drivers leak a little and are unloaded before the leak check,
      # where no suppression can name them.
      ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
        ctest --test-dir "$build-asan" --output-on-failure -L realtime -LE slow
      ;;
    tsan)
      configure "$build-tsan" "-fsanitize=thread -fno-omit-frame-pointer"
      # Mesa's software renderer, behind the window under Xvfb, races on its
      # own locks between its own threads.
      printf 'race:%s\n' swrast_dri.so >"$build-tsan/races.supp"
      export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$build-tsan/races.supp"
      ctest --test-dir "$build-tsan" --output-on-failure -j"$jobs" -LE 'slow|realtime' -R "$threaded"
      # The programs under their real-time tests, one run at a time: the audio
      # callback, the timer thread and the window's loop. At TSan's pace they
      # check what the show does, not its timing.
      ctest --test-dir "$build-tsan" --output-on-failure -j1 -L realtime -LE slow
      ;;
    *)
      echo "usage: $0 [asan|tsan]..." >&2
      exit 2
      ;;
  esac
done
