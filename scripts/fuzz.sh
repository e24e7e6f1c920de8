#!/usr/bin/env bash
# Runs every fuzz target (or those named) for SECONDS each (default 600) on the sanitizer tree that
# scripts/test.sh configures (build-sanitize): the targets are built first, TARVEK_JOBS of them run at
# once (default: every core), each on its seeds and the corpus it grew before (build-sanitize/tests/
# fuzz/corpus/NAME, kept between campaigns). Findings (crashes, leaks, time-outs, sanitizer reports)
# are kept in build-sanitize/fuzz-findings/NAME with the run's log; the closing table gives each
# target's executions per second, corpus size, coverage and findings. Exit status 1 when anything was
# found.
#   usage: scripts/fuzz.sh [SECONDS] [NAME...]      e.g. scripts/fuzz.sh 300 step_import design_load
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift $(($# > 0 ? 1 : 0))
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [NAME...]" >&2
  exit 2
fi
tree=build-sanitize
if [ ! -f "$tree/CMakeCache.txt" ] || ! grep -q '^TARVEK_FUZZ:BOOL=ON' "$tree/CMakeCache.txt"; then
  echo "fuzz: $tree is not configured with the fuzz targets: run scripts/test.sh once first" >&2
  exit 2
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" _fuzz.cpp)
    if ninja -C "$tree" -t targets all 2>/dev/null | grep -q "^fuzz_$name:"; then names+=("$name"); fi
  done
fi
targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
echo "=== building ${#targets[@]} fuzz targets"
cmake --build "$tree" --target "${targets[@]}" || exit 1

findings="$tree/fuzz-findings"
mkdir -p "$findings"
export tree seconds findings
run_one() {
  local name=$1 work="$tree/tests/fuzz/corpus/$1" out="$findings/$1"
  mkdir -p "$work" "$out"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$tree/bin/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/" "$work" "tests/fuzz/corpus/$name" >"$out/log" 2>&1
  echo "fuzz: $name done (exit $?)"
}
export -f run_one
jobs=${TARVEK_JOBS:-$(nproc)}
echo "=== ${#names[@]} targets, ${seconds}s each, $jobs at once (about $(((${#names[@]} + jobs - 1) / jobs * seconds / 60)) minutes)"
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '\n%-18s %10s %8s %8s %8s  %s\n' target exec/s corpus cov ft findings
for name in "${names[@]}"; do
  log="$findings/$name/log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(awk -v e="${execs:-0}" -v s="$seconds" 'BEGIN { printf "%.0f", e / s }')
  corpus=$(find "$tree/tests/fuzz/corpus/$name" -type f | wc -l)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$findings/$name" -type f ! -name log | wc -l)
  printf '%-18s %10s %8s %8s %8s  %s\n' "$name" "$rate" "$corpus" "${cov:--}" "${ft:--}" \
    "$([ "$found" -gt 0 ] && echo "$found in $findings/$name" || echo none)"
  [ "$found" -gt 0 ] && status=1
done
exit $status
