#!/usr/bin/env bash
# The main job: sets up and builds, then runs a whole matching run in Octave
# on the built-in default (or on the arguments given to stereo_demo).
# Usage: scripts/demo.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
cd "$build"
octave-cli --no-gui --norc --no-history --quiet \
  --eval "addpath('$build/toolbox'); addpath('$root/demo'); stereo_demo();"
