#!/usr/bin/env bash
# Runs every fuzz target of a KELMO_FUZZ build for a while, each on a scratch copy of its seed
# corpus (tests/fuzz/corpus/<target>/), as many at once as there are cores. Fails, showing the
# target's log and keeping the input that failed, when a target finds a crash, a leak, a hang
# or a round trip that differs.
#   tools/fuzz.sh [build folder, default build-fuzz] [seconds per target, default 30]
# The build folder is made as tools/test.sh makes it:
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKELMO_FUZZ=ON -DKELMO_BUILD_TESTS=ON
#   cmake --build build-fuzz --target fuzz_targets
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-30}
jobs=$(nproc 2>/dev/null || echo 2)
# Every target has a seed corpus of its name.
targets=()
for corpus in tests/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmo-fuzz-XXXXXX")

run_target() {
    local target=$1 dir="$work/$1"
    mkdir -p "$dir/corpus" "$dir/failures"
    cp -r "tests/fuzz/corpus/$target" "$dir/seeds"
    # The golden inputs and their archives make good starting points too (for the round trip
    # the first byte of each is taken as the level and name choice).
    case $target in
        archive_reader) cp tests/files/golden/archives/*.kelmo "$dir/seeds/" 2>/dev/null || true ;;
        round_trip) cp tests/files/golden/*.* "$dir/seeds/" 2>/dev/null || true ;;
    esac
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/failures/" \
        "$dir/corpus" "$dir/seeds" >"$dir/log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    run_target "$target" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz $target: $(grep -E '^#[0-9]+' "$work/$target/log" | tail -1 |
            sed -E 's/^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 runs, /')"
    else
        failed=1
        echo "fuzz $target FAILED; input kept in $work/$target/failures/"
        tail -n 60 "$work/$target/log"
    fi
done
if [ "$failed" -eq 0 ]; then rm -rf "$work"; fi
exit "$failed"
