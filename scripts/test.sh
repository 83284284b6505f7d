#!/usr/bin/env bash
# Sets everything up, builds, and runs every test twice: in a normal build and under
# AddressSanitizer with UndefinedBehaviorSanitizer; then each fuzz target for a short while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
start=$(date +%s)
"$root/scripts/build.sh" "$root/build"
echo "build: $(( $(date +%s) - start )) s"
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")
start=$(date +%s)
"$root/scripts/build.sh" "$root/build-asan" -DVT_SANITIZE=ON
echo "sanitizer build: $(( $(date +%s) - start )) s"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The lab drives the real program from outside for minutes; once, in the normal build, is enough.
(cd "$root/build-asan" && ctest --output-on-failure -j"$(nproc)" -LE lab)
# A short run of every fuzz target; scripts/fuzz.sh with a longer time searches further.
"$root/scripts/fuzz.sh" 20
