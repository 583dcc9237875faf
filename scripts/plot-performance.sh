#!/usr/bin/env bash
# Draws docs/performance.png from docs/performance.csv: the seconds and the digit choices of a
# complete search per base on two cores, on a log scale, beside the public C and Java programs
# where they were measured. Needs gnuplot (Debian: gnuplot-nox).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
csv="$root/docs/performance.csv"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Complete searches only (every length of the base, the most any row of the base covers), the
# latest row of each base and program.
awk -F, -v work="$work" '
  NR == FNR { if (FNR > 1) { split($4, l, "-"); if (l[2] + 0 > top[$3]) top[$3] = l[2] + 0 }; next }
  FNR > 1 && $6 != "" { split($4, l, "-"); if (l[1] == 1 && l[2] + 0 == top[$3]) last[$8 "|" $3] = $0 }
  END {
    for (key in last) {
      split(last[key], f, ",")
      if (f[8] == "quendrix") print f[3], f[6], (f[5] == "" ? "NaN" : f[5]) > (work "/quendrix.dat")
      else if (f[8] ~ /Java/) print f[3], f[6] > (work "/java.dat")
      else print f[3], f[6] > (work "/c.dat")
    }
  }' "$csv" "$csv"
sort -n -o "$work/quendrix.dat" "$work/quendrix.dat"
touch "$work/c.dat" "$work/java.dat"

gnuplot <<GNUPLOT
set terminal pngcairo size 900,560 font "Liberation Sans,11"
set output "$root/docs/performance.png"
set title "A complete search per base on two cores (base 16 estimated from shards, base 17 by --estimate)"
set xrange [9.7:17.3]
set xlabel "base"
set ylabel "seconds"
set y2label "digit choices"
set logscale y
set logscale y2
set format y "10^{%L}"
set format y2 "10^{%L}"
set ytics nomirror
set y2tics
set key top left
set grid ytics
set xtics 1
plot "$work/quendrix.dat" using 1:2 with linespoints lw 2 pt 7 title "Quendrix, seconds", \\
     "$work/c.dat" using 1:2 with points pt 5 ps 1.5 title "public C program, two cores, seconds", \\
     "$work/java.dat" using 1:2 with points pt 9 ps 1.5 title "public Java program, one core, seconds", \\
     "$work/quendrix.dat" using 1:3 axes x1y2 with linespoints dt 2 pt 6 title "Quendrix, digit choices"
GNUPLOT
echo "wrote $root/docs/performance.png" >&2
