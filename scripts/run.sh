#!/usr/bin/env bash
# Builds the program and starts the desktop application, on a design path when one is given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tarvekpp
exec build/bin/tarvekpp "$@"
