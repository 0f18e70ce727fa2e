#!/usr/bin/env bash
# Sets up, builds the game and its default data, and starts a race.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUN_TESTS=OFF -DKESTRUN_BENCH=OFF >/dev/null
cmake --build build
exec build/kestrun "$@"
