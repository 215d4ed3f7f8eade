% The semi-global selection (cubepick method 4) against stereo_match's
% selection (method 3, [3 20 5 0.9]) on the Aloe pair at half size: the
% same candidates (cubesweep, mask 5, K correlation peaks a pixel, scored),
% one cubepick call each, cubetomap; density and bad > 1 px, bad > 2 px
% against the ground truth and the median time of the cubepick call. Then
% the whole road, stereo_match with its defaults but for 'select' (and
% 'count'): left-right check, support and sub-pixel included.
% Usage (from the repository root, after scripts/setup.sh):
%   octave-cli --eval "addpath build/toolbox demo bench; semiglobal_aloe"
%   octave-cli --eval "addpath build/toolbox demo bench; semiglobal_aloe(3)"   % runs per time
function semiglobal_aloe(runs)
  if (nargin < 1)
    runs = 5;
  end
  [L, R, range, G1, G2] = bench_pair('semiglobal_aloe');
  [ignored1, ignored2, truth] = aloe_pair();
  selections = {
    3, [3 20 5 0.9]
    3, [4 0.1 1 8 0.2]
    3, [4 0.1 1 4 0.2]
    3, [4 0.1 1 8 0.05]
    3, [4 0.1 1 8 0.3]
    3, [4 0.1 0.5 8 0.2]
    5, [3 20 5 0.9]
    5, [4 0.1 1 8 0.2]
    8, [4 0.1 1 8 0.2]
  };
  fprintf('| K | cubepick vector | density | bad > 1 px | bad > 2 px | cubepick ms |\n');
  fprintf('|---|---|---|---|---|---|\n');
  for k = 1:size(selections, 1)
    count = selections{k, 1};
    P = selections{k, 2};
    times = zeros(1, runs);
    for run = 1:runs
      h = cubemake(size(G1));
      h = cubesweep(h, G1, G2, range, 5, count, 0, true);
      t = tic();
      h = cubepick(h, P);
      times(run) = toc(t);
      [D, C] = cubetomap(h);
    end
    D(C == -1) = NaN;
    q = mapquality(D, truth);
    fprintf('| %d | `%s` | %.1f %% | %.1f %% | %.1f %% | %.1f |\n', count, mat2str(P), ...
            100 * q.density, 100 * q.bad1, 100 * q.bad2, 1000 * median(times));
  end
  fprintf('\n| stereo_match options | density | bad > 1 px | bad > 2 px | s |\n');
  fprintf('|---|---|---|---|---|\n');
  roads = {
    {}
    {'select', [4 0.1 1 8 0.2]}
    {'select', [4 0.1 1 8 0.1]}
    {'select', [4 0.1 1 8 0.3]}
    {'select', [4 0.1 1 4 0.2]}
    {'select', [4 0.1 1 8 0.2], 'count', 5}
  };
  for k = 1:numel(roads)
    times = zeros(1, runs);
    for run = 1:runs
      t = tic();
      D = stereo_match(L, R, range, roads{k}{:});
      times(run) = toc(t);
    end
    q = mapquality(D, truth);
    fprintf('| %s | %.1f %% | %.1f %% | %.1f %% | %.3f |\n', options_text(roads{k}), ...
            100 * q.density, 100 * q.bad1, 100 * q.bad2, median(times));
  end
end
