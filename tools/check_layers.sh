#!/usr/bin/env bash
# Fails on an include that runs against the layers: the programs over the
# engine and the library, over the intro, over the video and the player, over
# the platform's interfaces.
#   tools/check_layers.sh [TOP]
# Reads the tracked sources (git ls-files; every source without git) and
# every #include of a project path in them, quoted or angled.
set -euo pipefail
top=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$top"

# Where a file lives (the longest folder or file that matches) and what its
# includes may start with. Each entry is an extended regular expression
# matched from the include's start; one led by ! forbids what it matches;
# "." is anything. "platform/[^/]+$" is the platform's interfaces, the headers
# directly in platform/. "mireldan/" is the library's public header.
rules='
apps/                   .  !tests/ !platform/bus/ !platform/gf1/ !platform/pc/ !platform/time/ !platform/vga/
lib/                    lib/ engine/ player/ platform/ mireldan/
engine/                 engine/ player/ platform/ mireldan/
intro/                  intro/ video/ player/ assets/ platform/[^/]+$
assets/                 assets/ video/ platform/[^/]+$
video/                  video/ platform/[^/]+$
player/                 player/ platform/[^/]+$
platform/               platform/
platform/time/          platform/time/ platform/[^/]+$
platform/bus/           platform/bus/ platform/[^/]+$
platform/gf1/           platform/gf1/ platform/bus/ platform/[^/]+$
platform/pc/            platform/ !platform/capture/ !platform/host/ !platform/dos/
platform/vga/           platform/ !platform/capture/ !platform/host/ !platform/dos/
platform/dos/show.cpp   platform/ intro/ player/
platform/dos/logo_row_486.cpp platform/ video/
include/                mireldan/
examples/               mireldan/
tests/                  .  !apps/
bench/                  .  !apps/
fuzz/                   .  !apps/
tools/                  .  !apps/ !tests/
'
# The programs take their machines from the engine: no device (bus, card,
# PC, clocks, VGA) is wired in apps/.
# platform/dos/show.cpp is the DOS program itself: it puts the intro and the
# player on the bare machine, as apps/mireldan does on the host;
# logo_row_486.cpp is the logo's row in the 486's own instructions.


if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  sources=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')
else
  sources=$(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' \
    -o -name '*.hpp' \) -print | sed 's|^\./||')
fi
# The project's own top folders, as includes name them.
roots=$(printf '%s\n' $sources | cut -d/ -f1 -s | sort -u | tr '\n' '|')
roots="${roots}mireldan"

# file:line:include, for every include of a project path.
{ printf '%s\n' $sources | xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' || true; } |
  sed -E 's/^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1 \2 \3/' |
  awk -v rules="$rules" -v roots="^(${roots})/" '
    BEGIN {
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; ++i) {
        if (split(lines[i], f, " ") < 2) continue
        folders[f[1]] = lines[i]
      }
      failed = 0
    }
    # The longest folder (or file) of the table that holds the file.
    function rule_for(file,    best, folder) {
      best = ""
      for (folder in folders)
        if (index(file, folder) == 1 && length(folder) > length(best)) best = folder
      return best
    }
    $3 ~ roots {
      file = $1; line = $2; include = $3
      folder = rule_for(file)
      if (folder == "") {
        if (!(file in unruled)) print file ": no rule for its folder in tools/check_layers.sh" > "/dev/stderr"
        unruled[file] = 1; failed = 1; next
      }
      m = split(folders[folder], f, " ")
      allowed = 0; forbidden = 0
      for (j = 2; j <= m; ++j) {
        if (substr(f[j], 1, 1) == "!") { if (match(include, "^" substr(f[j], 2))) forbidden = 1 }
        else if (f[j] == "." || match(include, "^" f[j])) allowed = 1
      }
      if (allowed && !forbidden) next
      rest = folders[folder]; sub(/^[^ ]+ +/, "", rest)
      printf "%s:%s: includes %s; %s may include: %s\n", file, line, include, folder, rest > "/dev/stderr"
      failed = 1
    }
    END { exit failed }' || {
  echo "includes run against the layers (table at the top of tools/check_layers.sh)" >&2
  exit 1
}
echo "layers: $(printf '%s\n' $sources | wc -l) sources, every include in its place"
