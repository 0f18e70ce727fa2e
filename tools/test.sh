#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test
# (the drawing tests under a virtual X server).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
root=$(pwd)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUN_SANITIZE=ON >/dev/null
cmake --build build-test
# intercept_tls_get_addr=0: the leak checker's walk of other libraries' dynamic thread-local blocks
# misreads this C library's thread vector (an entry at address 0xbee) and its tracer faults at exit;
# without the interception it scans the threads' stacks and static TLS only.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TORV_OPTIONS="[messagebox:no]"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export LIBGL_ALWAYS_SOFTWARE=1
# The software rasteriser draws in the calling thread (tests run one per core side by side) and
# keeps no shader cache in the home folder.
export LP_NUM_THREADS=0
export MESA_SHADER_CACHE_DISABLE=true
cd build-test
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" --timeout 600
