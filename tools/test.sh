#!/usr/bin/env bash
# Builds kelmo twice (optimised, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test: all of them on the optimised build, the fast ones (names without "Slow") on the
# sanitizer build; then runs every fuzz target for 30 seconds where clang has libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMO_SANITIZE=ON
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E Slow

# A short run of every fuzz target, where clang with libFuzzer is at hand.
probe=$(mktemp -d)
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if command -v clang++ >/dev/null &&
    clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DKELMO_FUZZ=ON
    cmake --build build-fuzz --target fuzz_targets
    ./tools/fuzz.sh build-fuzz 30
else
    echo "clang with libFuzzer not found: the fuzz run is skipped"
fi
rm -rf "$probe"
echo "All tests passed."
