#!/usr/bin/env bash
# Fails on a C or C++ source that differs from what .clang-format makes of it:
#   tools/check_format.sh [TOP [CLANG_FORMAT]]
# Reads the tracked sources and untracked ones not ignored (git ls-files;
# every source without git).
# Without clang-format it skips (exit 77).
set -euo pipefail
top=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
format=${2:-clang-format}
cd "$top"

if ! command -v "$format" >/dev/null; then
  echo "format: no clang-format, not checked (apt-get install clang-format)"
  exit 77
fi
list() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp'
  else
    find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' \
      -o -name '*.hpp' \) -print | sed 's|^\./||'
  fi
}
mapfile -t sources < <(list | while read -r source; do [[ -f $source ]] && echo "$source"; done)
((${#sources[@]})) || { echo "format: no sources under $top" >&2; exit 1; }

# One run over all of them; each place that differs is a line of its own.
report=$("$format" --style=file --dry-run -Werror "${sources[@]}" 2>&1) && status=0 || status=$?
mapfile -t differ < <(sed -nE 's/^(.*):[0-9]+:[0-9]+: (error|warning): code should be clang-formatted.*/\1/p' \
  <<<"$report" | sort -u)
if ((status && ${#differ[@]} == 0)); then
  echo "$report" >&2
  exit 1
fi
if ((${#differ[@]})); then
  echo "these differ from .clang-format ($("$format" --version | head -1)):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  echo "fix them with: clang-format -i ${differ[*]}" >&2
  exit 1
fi
echo "format: ${#sources[@]} sources as .clang-format lays them out"
