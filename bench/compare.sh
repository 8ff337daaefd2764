#!/usr/bin/env bash
# Compares kelmo with other compressors on the files of one folder, all on one thread, in one run.
# Prints a Markdown table: compressed size of the whole folder, compress and decompress seconds,
# throughput and peak memory, then the ratios of kelmo to zpaq -m5.
#   bench/compare.sh DIR [KELMO_BINARY]
# With --pairs N, kelmo at one level (--level, 4 by default) and zpaq -m5 only, run in turn N
# times each (kelmo compress, zpaq compress, kelmo extract, zpaq extract), and the throughput
# ratios pair by pair: median, lowest and highest. --cpus LIST pins every run to those
# processors and gives zpaq as many threads as it names (-t2 for two).
#   bench/compare.sh --pairs 5 --cpus 3 DIR [KELMO_BINARY]
# Needs /usr/bin/time and, from Debian's packages: zpaq xz-utils zstd brotli bzip2 7zip.
set -euo pipefail
usage="usage: bench/compare.sh [--pairs N [--level L] [--cpus LIST]] DIR [kelmo]"
pairs=0
pairLevel=4
cpus=
while [[ "${1:-}" == --* ]]; do
  case $1 in
    --pairs) pairs=${2:?$usage}; shift 2 ;;
    --level) pairLevel=${2:?$usage}; shift 2 ;;
    --cpus) cpus=${2:?$usage}; shift 2 ;;
    *) echo "$usage" >&2; exit 1 ;;
  esac
done
dir=$(cd "${1:?$usage}" && pwd)
kelmo=$(realpath "${2:-$(dirname "$0")/../build/kelmo}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t files < <(cd "$dir" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
total=0
for f in "${files[@]}"; do total=$((total + $(stat -c %s "$dir/$f"))); done
tar -C "$dir" -cf "$work/all.tar" "${files[@]}"

# timed DIR COMMAND...: runs the command in DIR under /usr/bin/time -v; sets secs and peak (KB).
timed() {
  local where=$1; shift
  local log="$work/time.log"
  (cd "$where" && /usr/bin/time -v "$@" >"$work/stdout.log" 2>"$log") || { echo "failed: $*" >&2; tail -5 "$log" >&2; exit 1; }
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$log")
  cpu=$(awk -F': ' '/(User|System) time \(seconds\)/ {s+=$2} END {print s}' "$log")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
}

# The paired runs: kelmo and zpaq in turn, pinned to $cpus when given.
if [ "$pairs" -gt 0 ]; then
  pin=()
  threads=1
  if [ -n "$cpus" ]; then
    pin=(taskset -c "$cpus")
    threads=$(tr ',' '\n' <<<"$cpus" | wc -l)
  fi
  names=$(printf '%q ' "${files[@]}")
  declare -A times
  # one NAME DIR COMMAND...: times the command; appends its wall and CPU seconds to times[NAME].
  one() {
    local name=$1 where=$2; shift 2
    timed "$where" "${pin[@]}" "$@"
    times[$name]="${times[$name]:-} $secs/$cpu"
  }
  for ((i = 0; i < pairs; i++)); do
    rm -rf "$work/run" "$work/x" "$work/zx"; mkdir -p "$work/run" "$work/x" "$work/zx"
    tar -C "$work/run" -xf "$work/all.tar"
    one kc "$work/run" "$kelmo" -"$pairLevel" out "${files[@]}"
    one zc "$work/run" sh -c "zpaq a out.zpaq $names -m5 -t$threads"
    mv "$work/run/out" "$work/x/out"; mv "$work/run/out.zpaq" "$work/zx/out.zpaq"
    one kd "$work/x" "$kelmo" out
    one zd "$work/zx" zpaq x out.zpaq -t"$threads"
  done
  echo "Files: ${#files[@]} in $dir, $total bytes in all; kelmo -$pairLevel against zpaq -m5 -t$threads, ${pin[*]:-not pinned}, $pairs pairs"
  echo
  echo "| run | kelmo wall s | zpaq wall s | kelmo CPU s | zpaq CPU s | throughput ratio (wall), median | lowest | highest |"
  echo "|---|---|---|---|---|---|---|---|"
  for op in c d; do
    awk -v op="$op" -v k="${times[k$op]}" -v z="${times[z$op]}" '
      function median(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
                                        return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2 }
      BEGIN { n = split(k, ks, " "); split(z, zs, " ")
              for (i = 1; i <= n; i++) { split(ks[i], a, "/"); split(zs[i], b, "/")
                kw[i] = a[1]; kc[i] = a[2]; zw[i] = b[1]; zc[i] = b[2]; r[i] = a[1] > 0 ? b[1] / a[1] : 0
                if (i == 1 || r[i] < lo) lo = r[i]; if (i == 1 || r[i] > hi) hi = r[i] }
              printf "| %s | %.2f | %.2f | %.2f | %.2f | %.3f | %.3f | %.3f |\n", op == "c" ? "compress" : "extract",
                median(kw, n), median(zw, n), median(kc, n), median(zc, n), median(r, n), lo, hi }'
  done
  echo
  echo "Throughput ratio: zpaq's wall time over kelmo's in each pair (above 1: kelmo is faster)."
  exit 0
fi

declare -A size ctime dtime cpeak dpeak caccount
order=()
# row NAME COMPRESS... -- DECOMPRESS...: the compressor runs beside the files and all.tar and
# writes "out"; the decompressor runs on "out" alone in an empty folder.
row() {
  local name=$1; shift
  local -a comp=()
  while [ "$1" != "--" ]; do comp+=("$1"); shift; done; shift
  rm -rf "$work/run" "$work/x"; mkdir -p "$work/run" "$work/x"
  cp "$work/all.tar" "$work/run/"; tar -C "$work/run" -xf "$work/all.tar"
  timed "$work/run" "${comp[@]}"; ctime[$name]=$secs; cpeak[$name]=$peak
  # kelmo's exit line gives the memory its tables account for.
  caccount[$name]=$(tr '\b' '\n' < "$work/stdout.log" | sed -n 's/^Time .*, memory \([0-9]*\) bytes$/\1/p' | tail -1)
  size[$name]=$(stat -c %s "$work/run/out")
  mv "$work/run/out" "$work/x/out"
  timed "$work/x" "$@"; dtime[$name]=$secs; dpeak[$name]=$peak
  order+=("$name")
}

levels=(0 4 6 8)
for level in "${levels[@]}"; do
  row "kelmo -$level" "$kelmo" -$level out "${files[@]}" -- "$kelmo" out
done
names=$(printf '%q ' "${files[@]}")
row "zpaq -m5" sh -c "zpaq a out.zpaq $names -m5 -t1 && mv out.zpaq out" -- sh -c 'mv out out.zpaq && zpaq x out.zpaq -t1'
row "xz -9e" sh -c 'xz -9e -T1 -c all.tar > out' -- sh -c 'xz -d -T1 -c out > all.tar'
row "zstd -19 --long=27" sh -c 'zstd -q -19 --long=27 -T1 -c all.tar > out' -- sh -c 'zstd -q -d --long=27 -c out > all.tar'
row "brotli -q 11" sh -c 'brotli -q 11 -c all.tar > out' -- sh -c 'brotli -d -c out > all.tar'
row "bzip2 -9" sh -c 'bzip2 -9 -c all.tar > out' -- sh -c 'bzip2 -d -c out > all.tar'
row "7zz PPMd -mx=9" sh -c "7zz a -bd -mmt1 -m0=PPMd -mx=9 out.7z $names && mv out.7z out" -- sh -c 'mv out out.7z && 7zz x -bd -y out.7z'

echo "Files: ${#files[@]} in $dir, $total bytes in all"
echo
echo "| compressor | size (bytes) | bpc | compress s | decompress s | compress KB/s | decompress KB/s | peak MB (c/d) |"
echo "|---|---|---|---|---|---|---|---|"
for name in "${order[@]}"; do
  awk -v n="$name" -v s="${size[$name]}" -v t="$total" -v c="${ctime[$name]}" -v d="${dtime[$name]}" -v cp="${cpeak[$name]}" -v dp="${dpeak[$name]}" \
    'function speed(secs) { return secs > 0 ? sprintf("%.0f", t/1024/secs) : "— (under 0.01 s)" }
     BEGIN { printf "| %s | %d | %.3f | %.2f | %.2f | %s | %s | %.0f / %.0f |\n", n, s, 8*s/t, c, d, speed(c), speed(d), cp/1024, dp/1024 }'
done
echo
ref="zpaq -m5"
echo "Ratios of kelmo to $ref (size, compress time, decompress time):"
for level in "${levels[@]}"; do
  name="kelmo -$level"
  awk -v n="$name" -v s="${size[$name]}" -v rs="${size[$ref]}" -v c="${ctime[$name]}" -v rc="${ctime[$ref]}" -v d="${dtime[$name]}" -v rd="${dtime[$ref]}" \
    'BEGIN { printf "- %s: size %.3f, compress time %.2f, decompress time %.2f\n", n, s/rs, (rc>0? c/rc : 0), (rd>0? d/rd : 0) }'
done
echo
echo "Peak memory of kelmo against the memory its tables account for (compress run):"
for level in "${levels[@]}"; do
  name="kelmo -$level"
  awk -v n="$name" -v a="${caccount[$name]:-0}" -v p="${cpeak[$name]}" \
    'BEGIN { printf "- %s: peak %.1f MB, accounted %.1f MB, peak / accounted %.3f\n", n, p/1024, a/1048576, (a>0? p*1024/a : 0) }'
done
echo
echo "Throughput of kelmo as a ratio to $ref (higher is faster):"
for level in "${levels[@]}"; do
  name="kelmo -$level"
  awk -v n="$name" -v c="${ctime[$name]}" -v rc="${ctime[$ref]}" -v d="${dtime[$name]}" -v rd="${dtime[$ref]}" \
    'BEGIN { printf "- %s: compress %.2f, decompress %.2f\n", n, (c>0? rc/c : 0), (d>0? rd/d : 0) }'
done
