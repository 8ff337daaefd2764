#!/usr/bin/env bash
# Builds kelmo twice (optimised, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test: all of them on the optimised build, the fast ones (names without "Slow") on the
# sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMO_SANITIZE=ON
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E Slow
echo "All tests passed."
