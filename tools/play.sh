#!/usr/bin/env bash
# Sets up, builds the game and its default data, and starts a race.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUN_TESTS=OFF -DKESTRUN_BENCH=OFF >/dev/null
cmake --build build
# The build writes the game data (zzzz.vok and the default track) beside the program, which is
# where the game looks when KQ_HOME names no other data folder.
unset KQ_HOME
exec build/kestrun "$@"
