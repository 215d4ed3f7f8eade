#!/usr/bin/env bash
# Two builds of stereo_match side by side on the Aloe half pair, call by
# call in turns (bench/stereo_lockstep.m), and a Markdown table of the
# medians of each and of the paired ratios (second build / first).
# Usage: bench/stereo_lockstep.sh FIRST_BUILD SECOND_BUILD [CALLS]
#   (build folders, e.g. /tmp/base/build build; CALLS per build, 15 by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
first="$(cd "$1" && pwd)"
second="$(cd "$2" && pwd)"
calls="${3:-15}"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
side() {
  octave-cli --no-gui --norc --no-history --quiet --eval \
    "addpath('$1/toolbox'); addpath('$root/demo'); addpath('$root/bench'); stereo_lockstep('$folder', $2, $calls);"
}
side "$first" 1 &
one=$!
side "$second" 2 &
two=$!
touch "$folder/turn_1"
wait "$one"
wait "$two"
/usr/bin/python3 - "$folder" "$first" "$second" <<'PY'
import statistics, sys
folder, first, second = sys.argv[1:4]
rows = [[list(map(float, l.split())) for l in open(f"{folder}/times_{k}.txt")] for k in (1, 2)]
names = ["stereo_match, whole call", "cubetomap, both runs", "mapcrosscheck + mapsupport + mapsubpixel"]
print(f"| step ({len(rows[0])} calls each, in turns) | {first} | {second} | paired ratio (median) |")
print("|---|---|---|---|")
for j, name in enumerate(names):
    a = [r[j] for r in rows[0]]
    b = [r[j] for r in rows[1]]
    ratios = [y / x for x, y in zip(a, b)]
    print(f"| {name} | {1000 * statistics.median(a):.1f} ms | {1000 * statistics.median(b):.1f} ms "
          f"| {statistics.median(ratios):.2f} |")
PY
