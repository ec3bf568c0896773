#!/usr/bin/env bash
# Set-up, build and run in one step:
#   ./setup.sh play   build and play the intro
#   ./setup.sh test   build and run the whole test suite
#   ./setup.sh dos    build MIRELDAN.EXE and show it in DOSBox
#   ./setup.sh web    build the pages and serve them on 127.0.0.1
# Missing Debian packages are installed with apt-get when run as root;
# otherwise they are named and nothing else happens.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${MIRELDAN_BUILD_DIR:-$here/build}"
what="${1:-}"

packages=(cmake ninja-build g++ pkg-config libpng-dev libsdl2-dev libsoxr-dev libsndfile1-dev
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev console-setup-linux libcli11-dev)
dos_packages=(nasm dosbox g++-12-multilib)
web_packages=(emscripten)
case "$what" in
  play) ;;
  test) packages+=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps libx11-dev imagemagick sox ffmpeg
                   libxmp-dev openmpt123 xmp time git clang-format openbox tmux "${dos_packages[@]}"
                   "${web_packages[@]}" chromium python3-websocket python3-pil) ;;
  dos) packages+=("${dos_packages[@]}") ;;
  web) packages+=("${web_packages[@]}") ;;
  *) echo "usage: $0 play|test|dos|web" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if ((EUID != 0)); then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them (sudo apt-get install ${missing[*]}) or run this as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# DOSBox-X for the DOS tests: the emulators package at the version its lock
# file pins, beside its runner.
if [[ $what == test ]]; then
  if command -v npm > /dev/null; then
    npm ci --prefix "$here/tools/dos/dosbox-x" --no-audit --no-fund --loglevel=error
  else
    echo "no npm: the DOSBox-X tests are left out" >&2
  fi
fi

# Warnings fail the test build only: a newer compiler never stops a player.
tests=OFF dos=OFF web=OFF werror=OFF
[[ $what == test ]] && tests=ON werror=ON
[[ $what == test || $what == dos ]] && dos=ON
[[ $what == test || $what == web ]] && web=ON
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELDAN_TESTS=$tests -DMIRELDAN_BENCH=$tests \
      -DMIRELDAN_DOS=$dos -DMIRELDAN_WEB=$web -DMIRELDAN_WERROR=$werror
cmake --build "$build"

case "$what" in
  # The intro looks for its module in the working directory.
  play) cd "$here/assets" && exec "$build/apps/mireldan/mireldan" ;;
  # The real-time and DOSBox runs keep their timing only with the machine to
  # themselves: they run after the rest, one at a time. Benchmarks (label
  # bench) are left to ctest -L bench.
  test)
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE "slow|realtime|dos|bench"
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -L slow -LE "realtime|dos|bench"
    exec ctest --test-dir "$build" --output-on-failure -L "realtime|dos" -LE bench ;;
  dos) exec "$here/tools/dos/play.sh" "$build" ;;
  # Any static server will do; this one prints its address.
  web) echo "open http://127.0.0.1:${MIRELDAN_WEB_PORT:-8000}/ in a browser"
       exec python3 -m http.server "${MIRELDAN_WEB_PORT:-8000}" --bind 127.0.0.1 --directory "$build/web" ;;
esac
