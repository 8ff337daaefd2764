#!/usr/bin/env bash
# Builds kelmo twice (optimised, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test: all of them on the optimised build, the fast ones (names without "Slow") on the
# sanitizer build; then runs every fuzz target for 30 seconds where clang has libFuzzer, and the
# Windows build's tests under Wine where MinGW-w64 and Wine are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# configure FOLDER OPTIONS...: configures a build folder with the tests, which are off by default.
# A new folder uses Ninja where it is installed; a folder that exists keeps its generator (the
# README's program-only build makes build/ with CMake's default one).
configure() {
    local folder=$1
    shift
    local generator=()
    if [ ! -f "$folder/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
    cmake -S . -B "$folder" "${generator[@]}" -DKELMO_BUILD_TESTS=ON "$@"
}

configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

configure build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMO_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E Slow

# A short run of every fuzz target, where clang with libFuzzer is at hand.
probe=$(mktemp -d)
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if command -v clang++ >/dev/null &&
    clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKELMO_FUZZ=ON
    cmake --build build-fuzz -j "$jobs" --target fuzz_targets
    ./tools/fuzz.sh build-fuzz 30
else
    echo "clang with libFuzzer not found: the fuzz run is skipped"
fi
rm -rf "$probe"

# kelmo.exe cross-built with MinGW-w64 and tested under Wine, where both are installed.
./tools/wine-test.sh build
echo "All tests passed."
