% Where a dense semi-global aggregation of the correlation would take
% stereo_match's maps: every disparity of the range gets the cost
% 1 - s(d) (s the mask x mask normalised cross-correlation of the two
% windows, 0 where a window has no variance; cost 1 where the second
% window leaves the image) or, with COST 'census', the share of the
% mask x mask census bits (neighbour brighter than the centre) on which
% the two windows differ, times 2 so that both costs span 0 .. 2; path costs are summed along DIRS directions
% (P1 for a change of 1 disparity between neighbours, P2 for a larger one,
% the path's minimum taken off at every step as in OpenCV's SGBM), each
% pixel takes the disparity of least summed cost when the runner-up that is
% not its neighbour costs at least 1 / (1 - U) times as much, a parabola
% through the summed costs gives its sub-pixel part, and the two views are
% checked against each other by mapcrosscheck (tolerance 1). Plain M-code,
% slow (tens of seconds per 0.3 MP pair): a probe of what the method gives,
% not of its speed. Prints one Markdown row per pair and setting: density,
% bad > 1 px and bad > 2 px (mapquality), with and without the check.
% Usage (from the repository root; OUT holds the pairs of bench/eval.sh or
% of eval_prepare):
%   octave-cli --eval "addpath build/toolbox demo bench demo/rig; eval_prepare('/tmp/pairs', [480 640])"
%   octave-cli --eval "addpath build/toolbox demo bench; dense_sgm_probe('/tmp/pairs', {'aloe-quarter', 'room-0.3mp', 'street-0.3mp'})"
% SETTINGS: one row [P1 P2 U DIRS MASK] per setting (default the four of
% bench/LOG.md); COST 'ncc' (the default) or 'census'.
%   octave-cli --eval "addpath build/toolbox demo bench; dense_sgm_probe('/tmp/pairs', {'room-0.3mp'}, [0.2 2 0.1 8 5], 'census')"
function dense_sgm_probe(out, names, settings, cost)
  if (nargin < 3 || isempty(settings))
    settings = [0.1 1 0.1 4 5; 0.1 1 0.1 8 5; 0.05 0.5 0.1 8 5; 0.2 2 0.1 8 5];
  end
  if (nargin < 4)
    cost = 'ncc';
  end
  list = fopen(fullfile(out, 'pairs.txt'), 'r');
  if (list < 0)
    error('dense_sgm_probe: no pairs.txt in %s', out);
  end
  cols = textscan(list, '%s %f %f %f %[^\n]', 'Delimiter', sprintf('\t'));
  fclose(list);
  fprintf('| pair | [P1 P2 U DIRS MASK] | checked: density, bad > 1, bad > 2 | left view alone: density, bad > 1 |\n');
  fprintf('|---|---|---|---|\n');
  for p = 1:numel(cols{1})
    name = cols{1}{p};
    if (~any(strcmp(name, names)) || cols{4}(p) == 0)
      continue;
    end
    range = [cols{2}(p) cols{3}(p)];
    folder = fullfile(out, 'pairs', name);
    L = double(imread(fullfile(folder, 'left.png')));
    R = double(imread(fullfile(folder, 'right.png')));
    T = eval_read_map(fullfile(folder, 'truth.f32'));
    for k = 1:size(settings, 1)
      s = settings(k, :);
      DL = aggregated_map(L, R, range, s, cost);
      DR = aggregated_map(R(:, end:-1:1), L(:, end:-1:1), range, s, cost);
      D = mapcrosscheck(DL, DR(:, end:-1:1), 1);
      q = mapquality(D, T);
      q1 = mapquality(DL, T);
      fprintf('| %s | %s %s | %.1f %%, %.2f %%, %.2f %% | %.1f %%, %.2f %% |\n', cols{5}{p}, cost, mat2str(s), ...
              100 * q.density, 100 * q.bad1, 100 * q.bad2, 100 * q1.density, 100 * q1.bad1);
    end
  end
end

function D = aggregated_map(L, R, range, s, cost)
  [P1, P2, U, dirs, mask] = deal(s(1), s(2), s(3), s(4), s(5));
  if (strcmp(cost, 'census'))
    C = census_costs(L, R, range, mask);
  else
    C = correlation_costs(L, R, range, mask);
  end
  steps = [0 1; 0 -1; 1 0; -1 0; 1 1; -1 -1; 1 -1; -1 1];
  total = zeros(size(C));
  for q = 1:dirs
    total = total + path_costs(C, steps(q, :), P1, P2);
  end
  [M, N, count] = size(total);
  [best, at] = min(total, [], 3);
  [rr, cc] = ndgrid(1:M, 1:N);
  others = total;
  for off = -1:1
    others(sub2ind(size(others), rr, cc, min(max(at + off, 1), count))) = Inf;
  end
  second = min(others, [], 3);
  before = total(sub2ind(size(total), rr, cc, max(at - 1, 1)));
  after = total(sub2ind(size(total), rr, cc, min(at + 1, count)));
  curve = before - 2 * best + after;
  shift = (before - after) ./ (2 * curve);
  shift(curve <= 0 | at == 1 | at == count) = 0;
  disparities = range(1):range(2);
  D = reshape(disparities(at), M, N) + shift;
  D(second * (1 - U) < best) = NaN;
end

function C = correlation_costs(L, R, range, mask)
  [M, N] = size(L);
  disparities = range(1):range(2);
  h = floor(mask / 2);
  n = mask ^ 2;
  box = @(X) conv2(X, ones(mask), 'same');
  S1 = box(L);
  V1 = box(L .^ 2) - S1 .^ 2 / n;
  C = ones(M, N, numel(disparities));
  for k = 1:numel(disparities)
    d = disparities(k);
    moved = zeros(M, N);
    if (d >= 0)
      moved(:, d + 1:N) = R(:, 1:N - d);
    else
      moved(:, 1:N + d) = R(:, 1 - d:N);
    end
    S2 = box(moved);
    V2 = box(moved .^ 2) - S2 .^ 2 / n;
    s = (box(L .* moved) - S1 .* S2 / n) ./ sqrt(max(V1 .* V2, 1e-9));
    s(V1 < 1e-6 | V2 < 1e-6) = 0;
    inside = false(M, N);
    inside(:, max(h, d + h) + 1:min(N - h, N + d - h)) = true;
    c = 1 - s;
    c(~inside) = 1;
    C(:, :, k) = c;
  end
end

% Twice the share of differing census bits of the two mask x mask windows
% (a bit: the neighbour brighter than the centre); 1 where the second
% window leaves the image.
function C = census_costs(L, R, range, mask)
  [M, N] = size(L);
  disparities = range(1):range(2);
  h = floor(mask / 2);
  bitsL = census(L, h);
  bitsR = census(R, h);
  planes = size(bitsL, 3);
  C = ones(M, N, numel(disparities));
  for k = 1:numel(disparities)
    d = disparities(k);
    moved = false(M, N, planes);
    if (d >= 0)
      moved(:, d + 1:N, :) = bitsR(:, 1:N - d, :);
    else
      moved(:, 1:N + d, :) = bitsR(:, 1 - d:N, :);
    end
    c = 2 * sum(xor(bitsL, moved), 3) / planes;
    inside = false(M, N);
    inside(h + 1:M - h, max(h, d + h) + 1:min(N - h, N + d - h)) = true;
    c(~inside) = 1;
    C(:, :, k) = c;
  end
end

function bits = census(I, h)
  [M, N] = size(I);
  bits = false(M, N, (2 * h + 1) ^ 2 - 1);
  k = 0;
  padded = I([ones(1, h) 1:M M * ones(1, h)], [ones(1, h) 1:N N * ones(1, h)]);
  for dc = -h:h
    for dr = -h:h
      if (dr == 0 && dc == 0)
        continue;
      end
      k = k + 1;
      bits(:, :, k) = padded(h + 1 + dr:h + M + dr, h + 1 + dc:h + N + dc) > I;
    end
  end
end

% Path costs along one direction [dr dc]: every pixel's costs plus the
% least of its predecessor's (same disparity, +-1 with P1, any with P2),
% less the predecessor's minimum. A path enters at the image border; a
% diagonal predecessor beyond the side columns is the pixel itself.
function Lr = path_costs(C, step, P1, P2)
  [M, N, count] = size(C);
  Lr = zeros(size(C));
  if (step(1) == 0)
    order = 1:N;
    if (step(2) < 0)
      order = N:-1:1;
    end
    previous = [];
    for c = order
      current = reshape(C(:, c, :), M, count);
      if (~isempty(previous))
        current = current + best_step(previous, P1, P2);
      end
      Lr(:, c, :) = reshape(current, M, 1, count);
      previous = current;
    end
    return;
  end
  order = 1:M;
  if (step(1) < 0)
    order = M:-1:1;
  end
  previous = [];
  for r = order
    current = reshape(C(r, :, :), N, count);
    if (~isempty(previous))
      before = previous;
      if (step(2) > 0)
        before(2:N, :) = previous(1:N - 1, :);
      elseif (step(2) < 0)
        before(1:N - 1, :) = previous(2:N, :);
      end
      current = current + best_step(before, P1, P2);
    end
    Lr(r, :, :) = reshape(current, 1, N, count);
    previous = current;
  end
end

function add = best_step(previous, P1, P2)
  rows = size(previous, 1);
  least = min(previous, [], 2);
  lower = [Inf(rows, 1) previous(:, 1:end - 1)] + P1;
  higher = [previous(:, 2:end) Inf(rows, 1)] + P1;
  add = min(min(previous, lower), min(higher, least + P2)) - least;
end
