#!/usr/bin/env bash
# Draws the table that bench/compare.sh prints as an SVG: compressed size against compression
# speed, one point per compressor.
#   bench/compare.sh DIR > table.md && bench/plot.sh table.md out.svg
# Needs gnuplot (Debian: gnuplot-nox).
set -euo pipefail
table=${1:?usage: bench/plot.sh TABLE.md OUT.svg}
out=${2:?usage: bench/plot.sh TABLE.md OUT.svg}
data=$(mktemp)
trap 'rm -f "$data"' EXIT
# Rows: | name | size | bpc | compress s | decompress s | compress KB/s | decompress KB/s | peak |
# Columns: name, size, speed, and where its label goes; the kelmo levels lie close together, so
# their labels are stacked below one another, left of the points.
awk -F'|' '/^\| [^-]/ && $3 ~ /[0-9]/ {
  name=$2; gsub(/^ +| +$/, "", name); size=$3; speed=$7; gsub(/ /, "", size); gsub(/ /, "", speed)
  n++; names[n]=name; sizes[n]=size; speeds[n]=speed; if (size > top) top = size }
  END { k=0; for (i=1; i<=n; i++) { kelmo = (names[i] ~ /^kelmo -[1-9]/)
          labely = kelmo ? sizes[i] + (1.5 - k++) * top * 0.025 : sizes[i]
          printf "\"%s\" %s %s %d %f\n", names[i], sizes[i], speeds[i], kelmo, labely } }' "$table" > "$data"
terminal=${KELMO_PLOT_TERMINAL:-'svg size 800,520 dynamic font "sans,12" background rgb "white"'}
gnuplot <<GNUPLOT
set terminal $terminal
set output "$out"
set title "Compressed size of the test files against compression speed (one thread)"
set xlabel "compression speed, KB/s (log scale)"
set ylabel "compressed size, bytes"
set logscale x
set grid
set key off
set offsets graph 0.15, graph 0.2, graph 0.2, graph 0.08
plot "$data" using 3:2 with points pointtype 7 pointsize 1.2 lc rgb "#1f5fa8", \
     "" using 3:(\$4 == 0 ? \$2 : 1/0):1 with labels left rotate by 35 offset char 0.7,0.4 font "sans,10", \\
     "" using (\$4 == 1 ? \$3 : 1/0):5:1 with labels right offset char -1,0 font "sans,10"
GNUPLOT
echo "wrote $out"
