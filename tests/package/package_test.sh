#!/usr/bin/env bash
# Makes the Octave package, installs it into a temporary prefix with its own
# local and global package lists, and in a freshly started Octave loads it,
# checks every function's help and runs a short matching run from the
# installed package. The machine's own package lists are left exactly as
# they were (checked at the end, whoever runs the test, root included).
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
octave=(octave-cli --no-gui --norc --no-history --quiet)

# The lists Octave would use here, and the places distributions keep them.
machine_lists() {
  "${octave[@]}" --eval "printf('%s\n%s\n', pkg('local_list'), pkg('global_list'));" 2>/dev/null
  printf '%s\n' /usr/share/octave/octave_packages /var/lib/octave/octave_packages \
                "$HOME/.octave_packages"
}
state() {
  local list
  while read -r list; do
    [ -n "$list" ] || continue
    if [ -e "$list" ]; then
      echo "$list $(sha256sum < "$list" | cut -d' ' -f1)"
    else
      echo "$list absent"
    fi
  done < <(machine_lists | sort -u)
}
before="$(state)"

lists="pkg('local_list', '$work/local_packages'); pkg('global_list', '$work/global_packages');"
tarball="$("$root/scripts/package.sh" "$work" | tail -1)"
echo "package: $(basename "$tarball")"
cd "$work"
"${octave[@]}" --eval "$lists pkg('prefix', '$work/prefix', '$work/prefix'); \
  pkg('install', '-local', '$tarball');" 2>&1 | tail -3
"${octave[@]}" --eval "
  $lists
  pkg('load', 'stereotoolbox');
  names = {'cubemake', 'cubefill', 'cubescore', 'cubepick', 'cubemerge', 'cubetomap', ...
           'cubedrop', 'pairalign', 'mapgauge', 'nearfind'};
  names = [names, {'cubesweep', 'cubesgm', 'cubedump'}];
  for k = 1:numel(names)
    assert(exist(names{k}) == 3, [names{k} ' is not a loaded module']);
    text = evalc(['help ' names{k}]);
    assert(! isempty(strfind(text, upper(names{k}))), ['no help for ' names{k}]);
  end
  assert(exist('pairwarp') == 3, 'pairwarp is not a loaded module');
  assert(exist('pairpoints') == 3, 'pairpoints is not a loaded module');
  for name = {'paircameras', 'maptopoints', 'mapcolor', 'cloudwrite'}
    assert(exist(name{1}) == 2, [name{1} ' is not in the package']);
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
  # stereo_match on a colour pair: its private grey step came along
  M = stereo_match(uint8(repmat(L, [1 1 3])), uint8(repmat(R, [1 1 3])), [0 63]);
  good = ! occluded & ! isnan(M);
  assert(nnz(good) > 0 && nnz(abs(M(good) - truth(good)) <= 1) / nnz(good) > 0.8);
"
after="$(state)"
if [ "$before" != "$after" ]; then
  echo "the machine's package lists changed:"
  diff <(echo "$before") <(echo "$after") || true
  exit 1
fi
echo "package lists of the machine: unchanged"
echo "package test: ok"
