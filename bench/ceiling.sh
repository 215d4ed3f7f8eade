#!/usr/bin/env bash
# The machine's own ceiling for cubescore's scaling: the single-threaded
# scoring pass (score_bench, 240x320x8, mask 5, 1 thread) run alone and then
# as n processes at once, which share nothing but the machine. The ratio of
# the lone time to the mean time of the n copies is what n threads could
# reach per core at best.
# Usage: bench/ceiling.sh [counts, default "2 4 8 <cores>"]
#   BUILD_DIR  a Release build tree with score_bench (default build-release/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
bench="$build/scoring/score_bench"
if [ ! -x "$bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target score_bench >/dev/null
fi
cores="$(nproc)"
counts="${1:-2 4 8 $cores}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Milliseconds of one pass (the benchmark reports in ms), the median of 5 repetitions, one process.
pass() {
  "$bench" --benchmark_filter='BM_ScoreVolume/0/5/1/' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ {print $3}'
}

alone="$(pass)"
printf 'cores %d; one process alone: %.2f ms a pass\n' "$cores" "$alone"
for n in $counts; do
  for i in $(seq "$n"); do pass >"$work/$i" & done
  wait
  cat "$work"/* | awk -v n="$n" -v alone="$alone" \
    '{s += $1} END {m = s / NR; printf "%2d processes at once: %.2f ms a pass, %.2f of the lone speed\n", n, m, alone / m}'
  rm -f "$work"/*
done
