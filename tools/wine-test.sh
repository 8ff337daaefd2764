#!/usr/bin/env bash
# Cross-builds kelmo.exe with MinGW-w64 and runs its end-to-end tests under Wine, beside the
# Linux build given (default build/, which must hold a built kelmo):
#   tools/wine-test.sh [LINUX_BUILD]
# It checks that kelmo.exe writes the Linux build's archives byte for byte (up to the trailer,
# which holds permission bits and times), round trips of ../shared/testdata at levels 0, 4
# and 9, the bad archives of tests/files, the table of unsafe names with the Windows forms,
# names in folders and outside ASCII both ways, links on the way, and Ctrl-C. Without a MinGW-w64
# x86-64 compiler or Wine it says so and succeeds.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
linux_kelmo=$(realpath "${1:-build}")/kelmo
jobs=$(nproc 2>/dev/null || echo 2)

compiler=""
for name in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
    if command -v "$name" >/dev/null; then compiler=$name && break; fi
done
wine=""
for name in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$name" >/dev/null; then wine=$(command -v "$name") && break; fi
done
if [ -z "$compiler" ] || [ -z "$wine" ]; then
    echo "MinGW-w64 (g++-mingw-w64-x86-64) or Wine (wine64) not found: the Windows tests are skipped"
    exit 0
fi
[ -x "$linux_kelmo" ] || { echo "no Linux build at $linux_kelmo: build it first" >&2; exit 1; }

# A new build folder gets the toolchain file (and Ninja where it is installed); one that exists
# keeps its settings.
if [ ! -f build-windows/CMakeCache.txt ]; then
    options=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release)
    if command -v ninja >/dev/null; then options+=(-G Ninja); fi
    # The kernel tests, with GoogleTest built from the sources of libgtest-dev.
    if [ -f /usr/src/googletest/CMakeLists.txt ]; then options+=(-DKELMO_BUILD_TESTS=ON); fi
    cmake -S . -B build-windows "${options[@]}" >/dev/null
fi
cmake --build build-windows -j "$jobs" >/dev/null
exe=$source_dir/build-windows/kelmo.exe

# A Wine prefix of the build's own, quiet, without the .NET and HTML installers; names are
# UTF-8 on the Linux side whatever the caller's locale.
export WINEPREFIX=$source_dir/build-windows/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
export LC_ALL=C.UTF-8
# Wine maps the page it shares with wineserver at the fixed address 0x7ffe0000. Without Wine's
# preloader (Debian's wine64 has none) nothing holds that address before the C library places
# its heap, and a kernel that puts the heap anywhere in the gigabyte above the loader covers it
# about once in 4,000 starts: Wine then ends with status 1 before the program runs, silently
# under WINEDEBUG=-all. Every Wine command runs without address randomisation where the system
# allows it, which keeps the heap just above the loader.
run_wine=("$wine")
if setarch "$(uname -m)" -R true 2>/dev/null; then run_wine=(setarch "$(uname -m)" -R "$wine"); fi
if ! "${run_wine[@]}" cmd /c exit >/dev/null 2>&1; then
    echo "Wine cannot run programs here ($wine): the Windows tests are skipped"
    exit 0
fi
win() { "${run_wine[@]}" "$exe" "$@"; }
failures=0

# The vector kernels against their scalar definitions, the start-up choice between them, and
# the platform layer.
kernel_tests=$source_dir/build-windows/tests/test_windows.exe
if [ -f "$kernel_tests" ]; then
    "${run_wine[@]}" "$kernel_tests" >"$source_dir/build-windows/windows-tests.log" 2>&1 ||
        { cat "$source_dir/build-windows/windows-tests.log" >&2; failures=1; }
    grep -q '^flags.* avx2' /proc/cpuinfo && with=AVX2 || with="SSE2 only: no AVX2 here"
    echo "kernel and platform tests ($with): $(tail -1 "$source_dir/build-windows/windows-tests.log")"
else
    echo "GoogleTest sources (libgtest-dev) not found: the kernel tests are skipped"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
# same_before_trailer A B FILES: the archives are equal up to their padding and trailer.
same_before_trailer() {
    local size
    size=$(stat -c %s "$1")
    [ "$size" = "$(stat -c %s "$2")" ] && cmp -s -n $((size - 40 - 24 * $3)) "$1" "$2"
}
# files_in FOLDER: the files and links below it, one per line.
files_in() { (cd "$1" && find . ! -type d | sort); }

# Round trips of the shared test files: the archives of both builds, then kelmo.exe extracts.
testdata=$source_dir/../shared/testdata
if [ -d "$testdata" ]; then
    files=()
    for file in "$testdata"/*; do files+=("$(basename "$file")"); done
    levels=(0 4 9)
    for level in "${levels[@]}"; do
        (cd "$testdata" && "$linux_kelmo" -$level "$work/linux$level.kelmo" "${files[@]}" >/dev/null) &
    done
    wait
    for level in "${levels[@]}"; do
        (cd "$testdata" && win -$level "$work/windows$level.kelmo" "${files[@]}" >/dev/null) &
    done
    wait
    for level in "${levels[@]}"; do
        same_before_trailer "$work/linux$level.kelmo" "$work/windows$level.kelmo" ${#files[@]} ||
            fail "level $level: kelmo.exe's archive of the test files is not the Linux one"
        (cd "$work" && win --to out$level "windows$level.kelmo" >/dev/null) &
    done
    wait
    for level in "${levels[@]}"; do
        for file in "${files[@]}"; do
            cmp -s "$testdata/$file" "$work/out$level/$file" ||
                fail "level $level: $file does not come back from kelmo.exe's archive"
        done
    done
    echo "test files at levels ${levels[*]}: checked"
else
    echo "$testdata not found: the round trips of the test files are skipped"
fi

# The bad archives of tests/files: kelmo.exe gives the status and messages of the Linux build
# and leaves the same files.
for archive in tests/files/*.kelmo; do
    for build in linux windows; do
        rm -rf "$work/bad" && mkdir -p "$work/bad/x"
        cp "$archive" "$work/bad/in.kelmo"
        status=0
        if [ $build = linux ]; then
            (cd "$work/bad/x" && "$linux_kelmo" ../in.kelmo >/dev/null 2>"$work/bad.err") || status=$?
        else
            (cd "$work/bad/x" && win ../in.kelmo >/dev/null 2>"$work/bad.err") || status=$?
        fi
        echo "status $status" >>"$work/bad.err"
        files_in "$work/bad" >>"$work/bad.err"
        mv "$work/bad.err" "$work/bad.$build"
    done
    diff -u "$work/bad.linux" "$work/bad.windows" >&2 || fail "$archive: kelmo.exe differs from Linux"
done
[ ! -e /tmp/kelmo-absolute-name ] || fail "an absolute name was extracted"
echo "bad archives: checked"

# The table of stored names: each replaces the first name of good-level0.kelmo, which has no
# trailer. An unsafe name is skipped with its message and the file behind it still comes out; a
# safe one is extracted, its "\" taken as "/".
good=tests/files/good-level0.kelmo
printf 'kelmo -0\r\n270\tgood-gradient.bmp\r\n' >"$work/first"
first=$(stat -c %s "$work/first")
cmp -s -n "$first" "$work/first" $good || fail "$good does not begin as expected"
while IFS=$'\t' read -r posix windows name; do
    case $posix in "#"* | "") continue ;; esac
    rm -rf "$work/names" && mkdir -p "$work/names/x"
    { printf 'kelmo -0\r\n270\t%s\r\n' "$name" && tail -c +$((first + 1)) $good; } >"$work/names/in.kelmo"
    status=0
    (cd "$work/names/x" && win ../in.kelmo >/dev/null 2>"$work/names.err") || status=$?
    if [ "$windows" = unsafe ]; then
        [ $status = 1 ] && [ "$(cat "$work/names.err")" = "$name: unsafe file name, skipped" ] &&
            [ "$(files_in "$work/names")" = "$(printf './in.kelmo\n./x/good-small.jpg')" ] ||
            fail "unsafe name $name: status $status, $(cat "$work/names.err"), $(files_in "$work/names" | tr '\n' ' ')"
    else
        path=${name//\\//}
        [ $status = 0 ] && cmp -s "$work/names/x/$path" tests/files/good-gradient.bmp ||
            fail "safe name $name: status $status, $(cat "$work/names.err"), $(files_in "$work/names" | tr '\n' ' ')"
    fi
done <tests/files/stored-names.tsv
echo "stored names: checked"

# Names in folders and outside ASCII, both ways; permission bits and times come along.
mkdir -p "$work/both/sub/tiefer"
cd "$work/both"
printf 'one\n' >sub/one.txt
printf 'Grüße aus Köln\n' >"sub/tiefer/grüße.txt"
printf 'naïve café ' >naïve.txt
chmod 0444 naïve.txt
touch -d '2021-03-04 05:06:07.5' sub/one.txt
names=(sub/one.txt "sub/tiefer/grüße.txt" naïve.txt)
"$linux_kelmo" -2 linux.kelmo "${names[@]}" >/dev/null
# The archive's own name with a "\" too: its temporary name is made in that folder.
mkdir made
win -2 'made\given.kelmo' 'sub\one.txt' 'sub\tiefer\grüße.txt' naïve.txt >/dev/null
mv made/given.kelmo . && rmdir made
printf '%s\n' 'sub\one.txt' 'sub\tiefer\grüße.txt' naïve.txt '' | win -2 piped.kelmo >/dev/null
for made in given piped; do
    same_before_trailer linux.kelmo $made.kelmo 3 ||
        fail "kelmo.exe's archive of names with \\ ($made) is not the Linux one"
done
win --to from-linux linux.kelmo >/dev/null || fail "kelmo.exe cannot extract the Linux archive"
"$linux_kelmo" --to from-windows given.kelmo >/dev/null || fail "Linux cannot extract kelmo.exe's archive"
for folder in from-linux from-windows; do
    for name in "${names[@]}"; do
        cmp -s "$name" "$folder/$name" || fail "$folder: $name does not come back"
        [ "$(stat -c %Y "$name")" = "$(stat -c %Y "$folder/$name")" ] || fail "$folder: time of $name"
    done
    # Only the owner's write bit crosses: Windows keeps it as the read-only attribute.
    [ "$(stat -c %A "$folder/naïve.txt" | cut -c 3)" = - ] || fail "$folder: naïve.txt is not read-only"
    [ "$(stat -c %A "$folder/sub/one.txt" | cut -c 3)" = w ] || fail "$folder: sub/one.txt is read-only"
done
# An existing file is compared, never replaced; --test and --list read kelmo.exe's archive.
win --to from-linux linux.kelmo | grep -q 'sub/one.txt: identical' || fail "kelmo.exe does not compare"
win --test given.kelmo >/dev/null || fail "kelmo.exe --test"
win --list given.kelmo >list.out
grep -q '  0444  .*  naïve.txt$' list.out && grep -q '  0644  2021-03-04 .*  sub/one.txt$' list.out ||
    fail "kelmo.exe --list: $(cat list.out)"

# Links on the way are not followed (Wine shows the POSIX links as plain folders: the full path
# of the folder reached gives them away).
mkdir -p linked outside
ln -s ../outside linked/sub
status=0
win --to linked linux.kelmo >/dev/null 2>links.err || status=$?
[ $status = 1 ] && grep -q '^sub/one.txt: the path passes through a symbolic link, skipped$' links.err &&
    [ -z "$(ls outside)" ] || fail "a link on the way was followed: $(cat links.err)"
echo "names both ways and links: checked"

# Ctrl-C (Wine turns SIGINT into the console's CTRL_C_EVENT) removes the archive being made.
head -c 3000000 /dev/urandom >big.bin
"${run_wine[@]}" "$exe" -6 big.kelmo big.bin >/dev/null 2>&1 &
runner=$!
for _ in $(seq 100); do
    ls -a | grep -q '^\.big\.kelmo\.kelmo-' && break
    sleep 0.1
done
sleep 0.5
kill -INT $runner || true
status=0
wait $runner || status=$?
[ $status != 0 ] && [ -z "$(ls -a | grep 'big\.kelmo')" ] ||
    fail "Ctrl-C: status $status, left $(ls -a | grep 'big\.kelmo' | tr '\n' ' ')"
echo "Ctrl-C: checked"
cd "$source_dir"

if [ $failures -gt 0 ]; then
    echo "$failures Windows test(s) failed" >&2
    exit 1
fi
echo "Windows tests under Wine passed."
