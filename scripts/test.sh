#!/usr/bin/env bash
# Builds and runs the whole test suite in two trees, then runs every test of both in one CTest run:
#   build-sanitize  clang, AddressSanitizer + UndefinedBehaviorSanitizer, libraries instrumented for
#                   libFuzzer: every library (GL and GUI included), their unit, data, GL and UI tests,
#                   the fuzz targets and the layering check (labels unit, data, gl, ui, fuzz)
#   build-gui       GCC: every library, the program, the tools and the web viewer, and only the tests
#                   that run those (labels e2e, web, and the tools' unit and data tests)
# A compiler warning fails the run. Benchmarks are not built. Test sources are compiled without
# optimisation (their code is thin; the libraries keep -O1) and with line tables only; in the sanitizer
# tree each test executable's headers are precompiled once. The tests run with twice as many CTest
# slots as jobs: a test that keeps a core busy claims two, an e2e test (mostly waiting) one. The output closes
# with CTest's own summary; the exit status is non-zero when a build or a test failed. TARVEK_JOBS caps
# the parallel jobs (default: every core).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

jobs=${TARVEK_JOBS:-$(nproc)}
# ccache keys relative to the checkout, so that clones at other paths share the cache; a cache large
# enough for both build trees.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
# The sanitizer tree's test files use precompiled headers, which ccache caches only when told to.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
status=0
failed_builds=()
phase() { echo; echo "=== $*"; }

# configure_and_build TREE CMAKE-ARGS...: keeps going past a failed file (-k 0) so that every test
# that can be built still runs. A compiler warning fails the run like an error (the third-party sources
# are compiled without warnings): the build's output is scanned rather than compiling with -Werror, so
# that the objects stay those of a developer's build (ccache shares them) and a cached object's
# warnings, which ccache replays, count too.
configure_and_build() {
  local tree=$1
  shift
  phase "$tree: configure and build"
  mkdir -p "$tree"
  if ! cmake -S . -B "$tree" -G Ninja -DTARVEK_WEB_JOBS="$jobs" "$@" >"$tree/configure.log" 2>&1; then
    cat "$tree/configure.log"
    failed_builds+=("$tree (configure)")
    return 1
  fi
  cmake --build "$tree" -j"$jobs" -- -k 0 2>&1 | tee "$tree/build.log"
  local built=${PIPESTATUS[0]}
  local warnings
  warnings=$(grep -cE '(^|: )warning: ' "$tree/build.log")
  if [ "$warnings" -gt 0 ]; then
    phase "$tree: $warnings compiler warnings (warnings are errors):"
    grep -E '(^|: )warning: ' "$tree/build.log"
    failed_builds+=("$tree (warnings)")
    return 1
  fi
  if [ "$built" -ne 0 ]; then
    failed_builds+=("$tree")
    return 1
  fi
}

lines="-gline-tables-only"
configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS_DEBUG="-O1 $lines" -DCMAKE_CXX_FLAGS_DEBUG="-O1 $lines" \
  -DTARVEK_PARTS=checked -DTARVEK_SANITIZE=ON -DTARVEK_FUZZ=ON -DTARVEK_FUZZ_SECONDS=5 \
  -DTARVEK_BENCH=OFF -DTARVEK_TEST_PER_CASE=OFF -DTARVEK_TEST_SHARDS=2 -DTARVEK_TEST_COMPILE_OPTIONS=-O0 \
  -DTARVEK_TEST_PCH=ON -DTARVEK_TEST_PROCESSORS=2 || status=1
configure_and_build build-gui -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DTARVEK_PARTS=program -DTARVEK_BENCH=OFF -DTARVEK_TEST_PER_CASE=OFF -DTARVEK_TEST_COMPILE_OPTIONS=-O0 \
  -DTARVEK_TEST_PROCESSORS=2 || status=1

# One CTest run over both trees, so that one summary covers every test. A test whose executable did
# not build is reported by CTest as not run, and counts as failed.
mkdir -p build-suite
{
  echo "# Both trees of scripts/test.sh in one CTest run."
  echo "subdirs(\"$PWD/build-sanitize\" \"$PWD/build-gui\")"
} >build-suite/CTestTestfile.cmake

if [ ${#failed_builds[@]} -gt 0 ]; then
  phase "build failed: ${failed_builds[*]} (compiler output above); running the tests that were built"
fi
phase "tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-suite -LE bench -j$((2 * jobs)) --output-on-failure --timeout 1800 || status=1
exit $status
