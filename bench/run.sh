#!/usr/bin/env bash
# Builds the toolbox when build/toolbox is missing, then runs the Octave
# benchmark of a whole matching run (bench/stereo_bench.m) against it.
# Usage: bench/run.sh [octave arguments of stereo_bench, e.g. "[240 320], 3, 0"]
#   BUILD_DIR  the build tree (default build/); built with scripts/setup.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [ ! -f "$build/toolbox/cubescore.mex" ] || [ ! -f "$build/testsupport/cubepeek.mex" ]; then
  BUILD_DIR="$build" "$root/scripts/setup.sh"
fi
support=""
if [ -d "$build/testsupport" ]; then support="addpath('$build/testsupport');"; fi
exec octave-cli --no-gui --norc --no-history --quiet \
  --eval "addpath('$build/toolbox'); $support addpath('$root/demo'); addpath('$root/tests/octave/support'); addpath('$root/bench'); stereo_bench(${1:-});"
