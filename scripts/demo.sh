#!/usr/bin/env bash
# The main job: sets up and builds, then runs a whole matching run in Octave
# on the Aloe pair of opencv-doc (installed when missing), or on a generated
# pair where that package cannot be had.
# Usage: scripts/demo.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
# The demo's default pair (Aloe, with its ground truth) comes with opencv-doc.
if ! dpkg -s opencv-doc >/dev/null 2>&1; then
  echo "Installing: opencv-doc"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends opencv-doc >/dev/null; } ||
    echo "opencv-doc not installed: the demo runs on a generated pair"
fi
cd "$build"
octave-cli --no-gui --norc --no-history --quiet \
  --eval "addpath('$build/toolbox'); addpath('$root/demo'); stereo_demo();"
