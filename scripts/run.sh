#!/usr/bin/env bash
# Builds the program and starts it on an optional design path. Until the desktop window exists this
# starts the design inspector, which prints what it reads of the design.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ $# -eq 0 ]; then
  set -- ../shared/data/odb/kicad-nightly-odb2kicad/odb-kitchen-sink
fi
exec build/bin/tarvek-inspect "$@"
