#!/usr/bin/env bash
# Makes the Octave package build/stereotoolbox-VERSION.tar.gz, which
# "pkg install" accepts: DESCRIPTION, INDEX, COPYING, the help texts,
# the index and the demo in inst/, the sources and their build in src/.
# Usage: scripts/package.sh [output directory]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build}"
version="$(sed -n 's/^Version: //p' "$root/package/DESCRIPTION")"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/stereotoolbox"
mkdir -p "$pkg/inst" "$pkg/src/toolbox"
cp "$root/package/DESCRIPTION" "$root/package/INDEX" "$root/COPYING" "$pkg/"
cp "$root"/help/*.m "$root"/demo/*.m "$pkg/inst/"
cp "$root/package/Makefile" "$pkg/src/"
# The source tree as the build needs it (tracked files only).
git -C "$root" ls-files -z --cached --others --exclude-standard -- CMakeLists.txt cmake host lists volume selection readout images aggregation \
    scoring linalg rectify closest matching reconstruct batch demo help tests | \
  (cd "$root" && xargs -0 cp --parents -t "$pkg/src/toolbox")
mkdir -p "$out"
tar -C "$stage" -czf "$out/stereotoolbox-$version.tar.gz" stereotoolbox
echo "$out/stereotoolbox-$version.tar.gz"
