#!/usr/bin/env bash
# Builds and runs the whole test suite: unit tests under AddressSanitizer + UndefinedBehaviorSanitizer
# (only the unit-test executables are built there), short fuzz runs, then every test (unit, data, gl
# ...) of the normal build. The normal build runs last so that CTest's summary line closes the output;
# the exit status is non-zero if any phase failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

jobs=$(nproc)
# ccache keys relative to the checkout, so that clones at other paths share the cache; a cache large
# enough for the three build trees.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
# Line tables are enough for the stack traces of failing tests and cost a third less to compile
# than full debug information.
status=0
phase() { echo; echo "=== $*"; }

phase "sanitizer build: unit tests"
if cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
      -DTARVEK_SANITIZE=ON -DTARVEK_BENCH=OFF >/dev/null &&
   cmake --build build-asan -j"$jobs" --target tarvek_unit_tests; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L unit -j"$jobs" --output-on-failure --timeout 600 || status=1
else
  status=1
fi

phase "fuzz targets: short runs"
if cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" \
      -DCMAKE_CXX_COMPILER=clang++ -DTARVEK_FUZZ=ON -DTARVEK_TESTS=OFF -DTARVEK_FUZZ_SECONDS=15 >/dev/null &&
   cmake --build build-fuzz -j"$jobs"; then
  ctest --test-dir build-fuzz -L fuzz -j"$jobs" --output-on-failure || status=1
else
  status=1
fi

phase "build: all tests"
if cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null &&
   cmake --build build -j"$jobs"; then
  ctest --test-dir build -LE bench -j"$jobs" --output-on-failure --timeout 900 || status=1
else
  echo "0 passed, 1 failed"
  status=1
fi
exit $status
