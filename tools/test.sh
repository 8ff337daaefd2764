#!/usr/bin/env bash
# Builds kelmo three times (optimised, with AddressSanitizer + UndefinedBehaviorSanitizer, and with
# ThreadSanitizer) and runs every test: all of them on the optimised build, the fast ones (names
# without "Slow") on the sanitizer build, compressions on two threads on the ThreadSanitizer
# build; then runs every fuzz target for 30 seconds where clang has libFuzzer, and the Windows
# build's tests under Wine where MinGW-w64 and Wine are installed.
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

probe=$(mktemp -d)

# The second thread of compression under ThreadSanitizer, where the compiler's runtime works:
# files of every mode (the golden inputs, an empty and a one-byte file) compressed with
# --threads=2 at levels 0 and 4 give the optimised build's one-thread archives, and any report
# ends the run. Only the program is built: the pipeline's unit tests take minutes under TSan.
cat >"$probe/tsan.cpp" <<'EOF'
#include <thread>
int main() { int value = 0; std::thread([&] { value = 1; }).join(); return value - 1; }
EOF
# The runtime's shadow memory needs the program's mappings where it expects them, which kernels
# with more address randomisation than it knows break at random: its runs go without address
# randomisation where the system allows it.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
if "${CXX:-c++}" -fsanitize=thread -pthread "$probe/tsan.cpp" -o "$probe/tsan" >/dev/null 2>&1 &&
    "${no_aslr[@]}" "$probe/tsan" >/dev/null 2>&1; then
    configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMO_TSAN=ON
    cmake --build build-tsan -j "$jobs" --target kelmo
    mkdir "$probe/files"
    for name in harbour.txt fields.bin program.exe picture.bmp picture.tif photo.jpg records.dat; do
        cp "tests/files/golden/$name" "$probe/files/"
    done
    : >"$probe/files/empty"
    printf x >"$probe/files/byte"
    tsan_kelmo=$PWD/build-tsan/kelmo
    kelmo=$PWD/build/kelmo
    (
        cd "$probe/files"
        for level in 0 4; do
            TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "${no_aslr[@]}" "$tsan_kelmo" --threads=2 \
                "-$level" "../two-$level.kelmo" * >/dev/null
            "$kelmo" --threads=1 "-$level" "../one-$level.kelmo" * >/dev/null
            cmp "../one-$level.kelmo" "../two-$level.kelmo"
        done
    )
    echo "ThreadSanitizer: no report, and the same archives on two threads as on one"
else
    echo "no working ThreadSanitizer runtime (for g++: libtsan2): the ThreadSanitizer run is skipped"
fi

# A short run of every fuzz target, where clang with libFuzzer is at hand.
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
