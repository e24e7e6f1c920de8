#!/usr/bin/env bash
# Checks that every tracked C++ source is as clang-format (with the repository's .clang-format) writes
# it. Prints the files that differ, each with the first lines clang-format would change, and exits 1
# when there is any. Fix them with: clang-format -i FILE...
#   usage: scripts/check_format.sh [ROOT]
set -uo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
format=$(command -v clang-format || command -v clang-format-14) || {
  echo "check_format: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 2
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.inc')
else
  mapfile -t files < <(find src tests tools bench \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
fi
# One clang-format process per batch of files; --dry-run names each place it would change.
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -n 100 "$format" --style=file --dry-run 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' | sort -u)
for f in "${bad[@]}"; do
  echo "$f: not as clang-format writes it"
  "$format" --style=file "$f" | diff -u "$f" - | sed -n '3,12p'
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check_format: ${#bad[@]} of ${#files[@]} files differ (clang-format -i FILE... fixes them)" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files as clang-format writes them"
