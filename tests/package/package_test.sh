#!/usr/bin/env bash
# Makes the Octave package, installs it into a temporary prefix, and in a
# freshly started Octave loads it, checks every function's help and runs a
# short matching run from the installed package.
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
octave=(octave-cli --no-gui --norc --no-history --quiet)
tarball="$("$root/scripts/package.sh" "$work" | tail -1)"
echo "package: $(basename "$tarball")"
cd "$work"
"${octave[@]}" --eval "pkg('prefix', '$work/prefix', '$work/prefix'); \
  pkg('local_list', '$work/packages'); pkg('install', '$tarball');" 2>&1 | tail -3
"${octave[@]}" --eval "
  pkg('local_list', '$work/packages');
  pkg('load', 'stereotoolbox');
  names = {'cubemake', 'cubefill', 'cubescore', 'cubepick', 'cubemerge', 'cubetomap', ...
           'cubedrop', 'pairalign', 'mapgauge', 'nearfind'};
  names = [names, {'cubesweep', 'cubedump'}];
  for k = 1:numel(names)
    assert(exist(names{k}) == 3, [names{k} ' is not a loaded module']);
    text = evalc(['help ' names{k}]);
    assert(! isempty(strfind(text, upper(names{k}))), ['no help for ' names{k}]);
  end
  assert(exist('stereo_batch') == 2 && exist('batch_pair') == 2, 'stereo_batch is not installed');
  rand('state', 1);
  [L, R, truth, occluded] = make_stereo_pair(60, 80, 2);
  h = cubemake(size(L));
  h = cubesweep(h, L, R, [0 63], 5, 3);
  h = cubescore(h, L, R, 5);
  evalc('h = cubepick(h, []);');
  [D, S] = cubetomap(h);
  good = ! occluded & S != -1;
  share = nnz(abs(D(good) - truth(good)) <= 1) / nnz(good);
  printf('package run: %d matched pixels, %.1f %% within one pixel\n', nnz(S != -1), 100 * share);
  assert(share > 0.8);
"
echo "package test: ok"
